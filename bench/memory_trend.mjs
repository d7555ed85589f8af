// Whether a run's samples tell a memory goal. Neighbouring samples are alike (Home's video
// buffers swing by 30-60 MiB over minutes), so a line through every sample would claim more
// certainty than the run holds: the samples are averaged over blocks of BLOCK_MINUTES, longer
// than those swings, and the least-squares line through the blocks' means gives the growth and
// the 95 % confidence interval of its slope. A verdict needs MIN_BLOCKS blocks and an interval
// that lies wholly on one side of the goal.

export const BLOCK_MINUTES = 5;
export const MIN_BLOCKS = 6;
export const TOO_FEW = "too few samples to tell";

// Two-sided 95 % quantiles of Student's t for 1 to 30 degrees of freedom.
const T975 = [
  12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.16, 2.145, 2.131, 2.12, 2.11, 2.101, 2.093, 2.086,
  2.08, 2.074, 2.069, 2.064, 2.06, 2.056, 2.052, 2.048, 2.045, 2.042,
];

// The quantile for `df` degrees of freedom; past the table, the Cornish-Fisher expansion around
// the normal quantile.
export function t975(df) {
  if (df <= T975.length) return T975[Math.max(1, df) - 1];
  const z = 1.959964;
  return z + (z ** 3 + z) / (4 * df) + (5 * z ** 5 + 16 * z ** 3 + 3 * z) / (96 * df ** 2);
}

// The samples [minutes, value] averaged over consecutive blocks of BLOCK_MINUTES from the first
// one, each block as [mean minutes, mean value]; a last block shorter than BLOCK_MINUTES is left
// out.
export function blockMeans(points) {
  if (!points.length) return [];
  const start = points[0][0];
  const full = Math.floor((points.at(-1)[0] - start) / BLOCK_MINUTES + 1e-9);
  const blocks = Array.from({ length: full }, () => []);
  for (const [x, y] of points) blocks[Math.floor((x - start) / BLOCK_MINUTES)]?.push([x, y]);
  const mean = (values) => values.reduce((a, v) => a + v, 0) / values.length;
  return blocks.filter((b) => b.length).map((b) => [mean(b.map(([x]) => x)), mean(b.map(([, y]) => y))]);
}

// The least-squares line through [x, y] points: its slope and the bounds of the slope's 95 %
// interval (t with n - 2 degrees of freedom; unbounded below three points).
export function fitLine(points) {
  const n = points.length;
  const mx = points.reduce((a, [x]) => a + x, 0) / n;
  const my = points.reduce((a, [, y]) => a + y, 0) / n;
  let sxx = 0;
  let sxy = 0;
  for (const [x, y] of points) {
    sxx += (x - mx) ** 2;
    sxy += (x - mx) * (y - my);
  }
  if (n < 2 || !(sxx > 0)) return { slope: NaN, low: -Infinity, high: Infinity };
  const slope = sxy / sxx;
  if (n < 3) return { slope, low: -Infinity, high: Infinity };
  const squares = points.reduce((a, [x, y]) => a + (y - my - slope * (x - mx)) ** 2, 0);
  const half = t975(n - 2) * Math.sqrt(squares / (n - 2) / sxx);
  return { slope, low: slope - half, high: slope + half };
}

// The verdict on "grows by no more than `goalPerHour`" from samples [minutes, MiB]: "met" when
// the whole interval lies at or below the goal, "NOT met" when it lies wholly above it, otherwise
// (and with fewer than MIN_BLOCKS blocks) TOO_FEW with the reason. In MiB an hour: the slope of
// the line through the samples themselves, and the interval from the blocks' line.
export function judgeGrowth(points, goalPerHour) {
  const blocks = blockMeans(points);
  const fit = fitLine(blocks);
  const result = { slope: 60 * fitLine(points).slope, low: 60 * fit.low, high: 60 * fit.high, blocks: blocks.length };
  if (blocks.length < MIN_BLOCKS)
    return {
      ...result,
      verdict: TOO_FEW,
      why: `${blocks.length} blocks of ${BLOCK_MINUTES} min; a verdict needs ${MIN_BLOCKS} (${MIN_BLOCKS * BLOCK_MINUTES} min of samples)`,
    };
  if (result.high <= goalPerHour) return { ...result, verdict: "met", why: "" };
  if (result.low > goalPerHour) return { ...result, verdict: "NOT met", why: "" };
  return { ...result, verdict: TOO_FEW, why: `its 95 % interval holds ${goalPerHour} MiB/h` };
}
