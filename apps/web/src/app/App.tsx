import { StrictMode } from 'react';
import { BrowserRouter } from 'react-router';
import { DeviceModeProvider } from './device/DeviceModeProvider';
import { BrandingProvider } from './branding/BrandingProvider';
import { HeaderThemeProvider } from './device/HeaderThemeProvider';
import { RootSwitch } from './RootSwitch';

/** The provider stack, outermost first. */
export function App() {
  return (
    <StrictMode>
      <BrowserRouter>
        <DeviceModeProvider>
          <BrandingProvider>
            <HeaderThemeProvider>
              <RootSwitch />
            </HeaderThemeProvider>
          </BrandingProvider>
        </DeviceModeProvider>
      </BrowserRouter>
    </StrictMode>
  );
}
