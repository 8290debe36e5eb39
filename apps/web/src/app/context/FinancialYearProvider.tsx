// The financial years of the open company and the current one.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { api } from '../api/client';
import { useAuth } from '../session/auth';
import { normalizeYear, pickCurrentYear, type FinancialYear } from '../../shared/financialYear';

export interface FinancialYearState {
  years: FinancialYear[];
  currentFy: FinancialYear | null;
  loading: boolean;
  refresh(): Promise<void>;
  setCurrent(id: number): Promise<void>;
}

const EMPTY: FinancialYearState = {
  years: [],
  currentFy: null,
  loading: false,
  refresh: async () => undefined,
  setCurrent: async () => undefined,
};

const FinancialYearContext = createContext<FinancialYearState>(EMPTY);

/** Outside the provider: no years and no-op functions. */
export function useFinancialYears(): FinancialYearState {
  return useContext(FinancialYearContext);
}

export function FinancialYearProvider({ children }: { children: ReactNode }) {
  const { company } = useAuth();
  const companyId = company?.id ?? null;
  const [state, setState] = useState<{ years: FinancialYear[]; currentFy: FinancialYear | null; loading: boolean }>({
    years: [],
    currentFy: null,
    loading: false,
  });

  const load = useCallback(async (id: number | null, isLive: () => boolean = () => true) => {
    if (id === null) {
      setState({ years: [], currentFy: null, loading: false });
      return;
    }
    setState((previous) => ({ ...previous, loading: true }));
    try {
      const reply = await api<{ financialYears?: unknown; currentFinancialYear?: unknown } | null>('/fy');
      const years = (Array.isArray(reply?.financialYears) ? reply.financialYears : [])
        .map(normalizeYear)
        .filter((year): year is FinancialYear => year !== null);
      if (isLive()) setState({ years, currentFy: pickCurrentYear(years, reply?.currentFinancialYear), loading: false });
    } catch {
      if (isLive()) setState({ years: [], currentFy: null, loading: false });
    }
  }, []);

  useEffect(() => {
    let live = true;
    void load(companyId, () => live);
    return () => {
      live = false;
    };
  }, [companyId, load]);

  const value = useMemo<FinancialYearState>(
    () => ({
      ...state,
      refresh: () => load(companyId),
      setCurrent: async (id: number) => {
        await api(`/fy/${id}/set-current`, { method: 'POST', body: '{}' });
        await load(companyId);
      },
    }),
    [state, companyId, load],
  );

  return <FinancialYearContext.Provider value={value}>{children}</FinancialYearContext.Provider>;
}
