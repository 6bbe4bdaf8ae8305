// What the benchmarks read of the running program's processes.
import { readFileSync, readdirSync } from 'node:fs';

// Resident memory of the program's web processes (children of the program), in MiB.
export function webProcessRss(appPid) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let status;
    try {
      status = readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      continue;
    }
    const name = /^Name:\s+(.*)$/m.exec(status)?.[1] ?? '';
    const ppid = Number(/^PPid:\s+(\d+)$/m.exec(status)?.[1]);
    if (ppid === appPid && name.startsWith('WebKitWebProces')) {
      out.push(Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0) / 1024);
    }
  }
  return out;
}
