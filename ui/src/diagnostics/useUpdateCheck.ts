// Stand-in until the update checks land: never checks.
export function useUpdateCheck(): void {}
