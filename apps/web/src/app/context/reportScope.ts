// The branch scope of reports, sent as the query parameter `scope`.
export type ReportScope = 'active' | 'assigned' | 'organisation';

export const DEFAULT_REPORT_SCOPE: ReportScope = 'active';

/** The scopes a user may choose: "All branches" only for company administrators and cross-branch readers. */
export function reportScopeOptions(isOrgAdmin: boolean, can: (key: string) => boolean): { value: ReportScope; label: string }[] {
  const options: { value: ReportScope; label: string }[] = [
    { value: 'active', label: 'This branch' },
    { value: 'assigned', label: 'My branches' },
  ];
  if (isOrgAdmin || can('reports.cross_location')) options.push({ value: 'organisation', label: 'All branches' });
  return options;
}
