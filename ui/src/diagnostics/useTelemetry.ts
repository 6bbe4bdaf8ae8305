import { useEffect } from "react";
import { appVersion, flushTelemetry, trackEvent } from "@/frame/bridge";
import { TelemetryEvent } from "@/frame/vocabulary";

// Once per page load, whatever the number of mounts.
let appOpenedSent = false;

export function useTelemetry(): { trackEvent: typeof trackEvent } {
  useEffect(() => {
    if (!appOpenedSent) {
      appOpenedSent = true;
      trackEvent(TelemetryEvent.appOpened, { app_version: appVersion.version });
    }
    const onOnline = () => flushTelemetry();
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, []);
  return { trackEvent };
}
