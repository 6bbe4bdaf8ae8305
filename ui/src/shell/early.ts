// Requests a page sends with its first script, before the rest of the interface has been read: the
// back end answers them meanwhile, and the code that needs an answer takes it instead of asking
// again. Each answer is taken once; a request that was never sent early is asked for as usual.
import { call } from "@/shell";
import type { ArgsOf, CommandName, ResultOf } from "./commands";

const sent = new Map<string, Promise<unknown>>();

const key = (name: string, args: unknown) => `${name} ${JSON.stringify(args ?? null)}`;

export function sendEarly<N extends CommandName>(name: N, args?: ArgsOf<N>): void {
  const answer = (call as (name: string, args?: unknown) => Promise<unknown>)(name, args);
  // Whoever takes the answer hears its failure.
  answer.catch(() => {});
  sent.set(key(name, args), answer);
}

/** The answer of the same request sent early, if it was and nobody has taken it yet. */
export function takeEarly<N extends CommandName>(name: N, args?: ArgsOf<N>): Promise<ResultOf<N>> | undefined {
  const k = key(name, args);
  const answer = sent.get(k);
  sent.delete(k);
  return answer as Promise<ResultOf<N>> | undefined;
}
