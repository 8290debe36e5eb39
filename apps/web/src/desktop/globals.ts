// Window globals shared between the desktop bridge, the readiness routine,
// the set-up gate and the API client.
import type { KydDesktopBridge } from './bridge';

/** The host's page transport: named commands; replies arrive parsed from the host's JSON text. */
export interface KydIpcTransport {
  invoke(command: string, args: object): Promise<unknown>;
}

declare global {
  interface Window {
    __KYD_IPC__?: KydIpcTransport;
    __KYD_SHELL__?: { core?: { invoke?: KydIpcTransport['invoke'] } };
    kydDesktop?: KydDesktopBridge;
    __KYD_SHELL_API__?: string;
    __KYD_SHELL_MODE__?: string;
    __KYD_API_BASE_URL__?: string;
    __KYD_PERF__?: boolean;
  }
}

export {};
