// The one place that knows how the desktop host carries commands from the page.
// At document start the host adds `window.__KYD_SHELL__` (public interface,
// `core.invoke`) and `window.__KYD_IPC__` (the transport, `invoke`). Both
// resolve with the command's value, already parsed from the host's JSON text,
// and reject with the host's error text.
import './globals';

export type ShellInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

type InvokeOwner = { invoke?: unknown };

function ownerWithInvoke(): InvokeOwner | null {
  if (typeof window === 'undefined') return null;
  const core = window.__KYD_SHELL__?.core;
  if (core && typeof core.invoke === 'function') return core;
  const ipc = window.__KYD_IPC__;
  if (ipc && typeof ipc.invoke === 'function') return ipc;
  return null;
}

/** True when the host's transport is present in this window. */
export function hasShellTransport(): boolean {
  return ownerWithInvoke() !== null;
}

/** The host's invoke function bound to its owner, or null in a plain browser. */
export function findShellInvoker(): ShellInvoke | null {
  const owner = ownerWithInvoke();
  if (!owner) return null;
  const invoke = (owner.invoke as (command: string, args: object) => Promise<unknown>).bind(owner);
  return (command, args = {}) => invoke(command, args);
}

/** The text of a failure: an Error's message, else the value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message || String(error);
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return String(error);
}
