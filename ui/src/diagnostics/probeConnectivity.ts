import { call } from "@/shell";

/** The back end's own reachability test; any failure counts as offline. Never rejects. */
export async function probeConnectivity(): Promise<boolean> {
  try {
    return (await call("check_connectivity")) === true;
  } catch {
    return false;
  }
}
