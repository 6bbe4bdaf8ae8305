// The generation that names a projection to the back end, which drops whatever arrives of an
// ended one. It is a series and a count: the series (the bits above the lowest 20) is drawn each
// time the page loads, so a page loaded again starts one the back end has ended nothing of; the
// count goes up with every projection the page starts. The back end keeps only the highest ended
// generation of the series, so within it generations only ever go up: a series whose counts run
// out gives way to a new one.
export const generationCountBits = 20;
const countSpan = 2 ** generationCountBits;
// Series below 2^31: a generation stays below 2^51, exact as a number here and in the back end.
const seriesSpan = 2 ** 31;

function drawSeries(other?: number): number {
  let drawn: number;
  do drawn = Math.floor(Math.random() * seriesSpan);
  while (drawn === other);
  return drawn;
}

let series = drawSeries();
let count = 0;

/** The generation of the projection starting now: above every earlier one of the series. */
export function nextGeneration(): number {
  count += 1;
  if (count >= countSpan) {
    series = drawSeries(series);
    count = 1;
  }
  return series * countSpan + count;
}

/** The series a generation belongs to. */
export function generationSeries(generation: number): number {
  return Math.floor(generation / countSpan);
}
