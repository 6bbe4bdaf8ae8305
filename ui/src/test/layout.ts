// jsdom lays nothing out: tests give elements measures of their own choosing, and take them back.
const saved: Array<[string, PropertyDescriptor | undefined]> = [];

/** Makes `prop` (scrollHeight, clientWidth, …) of every element answer `get`. */
export function stubMeasure(prop: string, get: (this: HTMLElement) => number): void {
  saved.push([prop, Object.getOwnPropertyDescriptor(HTMLElement.prototype, prop)]);
  Object.defineProperty(HTMLElement.prototype, prop, { configurable: true, get });
}

/** Puts back every measure stubbed so far. */
export function restoreMeasures(): void {
  for (const [prop, descriptor] of saved.splice(0).reverse()) {
    if (descriptor) Object.defineProperty(HTMLElement.prototype, prop, descriptor);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[prop];
  }
}
