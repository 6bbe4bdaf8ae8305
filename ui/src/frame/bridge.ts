// Fire-and-forget helpers every area uses: none waits, none passes a failure on.
import { call } from "@/shell";
import {
  ErrorSource,
  LoggedAction,
  TelemetryEvent,
  type ActionDetails,
  type ErrorSourceName,
  type LoggedActionName,
  type TelemetryEventType,
  type TelemetryPayloads,
} from "./vocabulary";

export { appVersion } from "./vocabulary";

type PayloadArg<P> = P extends undefined ? [] : [payload: P];

function jsonOrNull(value: unknown): string | null {
  return value ? JSON.stringify(value) : null;
}

export function trackEvent<T extends TelemetryEventType>(
  eventType: T,
  ...payload: PayloadArg<TelemetryPayloads[T]>
): void {
  try {
    call("track_event", { eventType, payload: jsonOrNull(payload[0]) }).catch(() => {});
  } catch {
    // A payload that cannot be written as JSON is dropped like a failed send.
  }
}

function errorMessage(value: unknown): string | undefined {
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

/** Reports a caught value as an "error" event; `undefined` gives no message field. */
export function trackError(source: ErrorSourceName, value?: unknown): void {
  // JSON.stringify leaves out a message that is undefined.
  trackEvent(TelemetryEvent.error, { source, message: errorMessage(value) });
}

/** A thrown value as an Error. */
export function toError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/** Tells the back end that the page's boot failed ("report_boot_error", phase "bootstrap"). */
export function reportBootFailure(error: Error): void {
  call("report_boot_error", { phase: "bootstrap", message: error.message, stack: error.stack ?? null }).catch(() => {});
}

export function logAction<A extends LoggedActionName>(action: A, ...details: PayloadArg<ActionDetails[A]>): void {
  try {
    call("log_action", { action, details: jsonOrNull(details[0]) }).catch(() => {});
  } catch {
    // Same rule as trackEvent.
  }
}

/** Stores one setting; the value is never logged. */
export function saveSetting(key: string, value: string): void {
  call("save_setting", { key, value }).catch((e: unknown) => {
    console.error("Erro ao salvar setting " + key + ":", e);
    trackError(ErrorSource.storeSaveSetting, e);
  });
  logAction(LoggedAction.changeSetting, { key });
}

export function flushTelemetry(): void {
  call("flush_telemetry").catch(() => {});
}
