// Stand-in until the update checks land: there is never an update to announce.
export function UpdateBanner() {
  return null;
}
