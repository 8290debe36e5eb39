import { describe, expect, it } from 'vitest';
import { checkCloudAddress, classificationInfo, connectionProblem, databaseNameProblem, failureText } from './setupRules';

describe('Local set-up rules', () => {
  it.each([
    ['127.0.0.1', '3306', 'root', null],
    ['127.0.0.1', '0', 'root', 'Enter host, port (1–65535), and user.'],
    ['127.0.0.1', '65536', 'root', 'Enter host, port (1–65535), and user.'],
    ['127.0.0.1', 'abc', 'root', 'Enter host, port (1–65535), and user.'],
    ['127.0.0.1', '', 'root', 'Enter host, port (1–65535), and user.'],
    ['  ', '3306', 'root', 'Enter host, port (1–65535), and user.'],
    ['db', '3306', ' ', 'Enter host, port (1–65535), and user.'],
  ])('connection %j:%j as %j → %j', (host, port, user, problem) => {
    expect(connectionProblem(host, port, user)).toBe(problem);
  });

  it.each([
    ['vantorbix_kyd', null],
    ['  ', 'Database name is required.'],
    ['a'.repeat(64), null],
    ['a'.repeat(65), 'Use 1–64 letters, digits, or underscores only (no spaces or symbols).'],
    ['my-db', 'Use 1–64 letters, digits, or underscores only (no spaces or symbols).'],
    ['SYS', 'That name is reserved for MySQL system databases.'],
    ['information_schema', 'That name is reserved for MySQL system databases.'],
  ])('database name %j → %j', (name, problem) => {
    expect(databaseNameProblem(name)).toBe(problem);
  });

  it.each([
    ['api.example.com/', 'https://api.example.com', null],
    ['  https://api.example.com//  ', 'https://api.example.com', null],
    ['http://192.168.1.20:8080', 'http://192.168.1.20:8080', 'Cloud API URL must use HTTPS (localhost HTTP allowed for development).'],
    ['http://localhost:4000', 'http://localhost:4000', null],
    ['HTTP://127.0.0.1:4000/', 'HTTP://127.0.0.1:4000', null],
    ['https://', 'https://https:', 'Enter a valid API URL.'],
    ['http://', 'https://http:', 'Enter a valid API URL.'],
    ['', '', 'Enter a valid API URL.'],
  ])('cloud address %j → %j (%j)', (typed, url, problem) => {
    expect(checkCloudAddress(typed)).toEqual({ url, problem });
  });

  it.each([
    ['KYD_PENDING_MIGRATIONS', 1, 'This KYD database has 1 pending migration. Continuing', true],
    ['KYD_PENDING_MIGRATIONS', undefined, 'This KYD database has 0 pending migrations. Continuing', true],
    ['KYD_UNKNOWN_VERSION', 0, 'This database contains migration versions unknown', false],
    ['SOMETHING', 0, 'Could not classify this database. Choose another database or contact support.', false],
  ])('classification %s (%j pending)', (code, pending, start, usable) => {
    const info = classificationInfo(code, pending);
    expect(info.explanation.startsWith(start)).toBe(true);
    expect(info.usable).toBe(usable);
  });

  it.each([
    [{ ok: false, error: '  Access denied  ', code: 'ER_ACCESS' }, 'Access denied'],
    [{ ok: false, error: ' ', code: 'ECONNREFUSED' }, 'ECONNREFUSED'],
    [{ ok: false }, 'fallback'],
    [null, 'fallback'],
  ])('failure text of %j', (reply, text) => {
    expect(failureText(reply, 'fallback')).toBe(text);
  });
});
