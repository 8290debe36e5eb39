import { describe, expect, it } from 'vitest';
import { reportScopeOptions } from './reportScope';

describe('report branch scope', () => {
  it.each<[string, boolean, string[], string[]]>([
    ['a plain user', false, [], ['active', 'assigned']],
    ['a cross-branch reader', false, ['reports.cross_location'], ['active', 'assigned', 'organisation']],
    ['a company administrator', true, [], ['active', 'assigned', 'organisation']],
  ])('%s', (_name, admin, granted, values) => {
    expect(reportScopeOptions(admin, (key) => granted.includes(key)).map((option) => option.value)).toEqual(values);
  });
});
