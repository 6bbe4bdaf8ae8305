import { useEffect } from "react";
import { CHECK_INTERVAL_MS, FIRST_CHECK_DELAY_MS } from "./updateEndpoints";
import { checkOnce } from "./useUpdater";

/** The periodic availability check: 5 s after mount, every 30 min and on reconnect. */
export function useUpdateCheck(): void {
  useEffect(() => {
    // The check shows and reports its own failure.
    const run = () => void checkOnce();
    const first = setTimeout(run, FIRST_CHECK_DELAY_MS);
    const every = setInterval(run, CHECK_INTERVAL_MS);
    window.addEventListener("online", run);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener("online", run);
    };
  }, []);
}
