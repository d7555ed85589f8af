// The memory benchmark's verdict (bench/memory_trend.mjs) on made-up series: no verdict from a
// short run or a swing wider than the run can tell apart, a verdict from enough steady samples.
import assert from "node:assert/strict";
import { test } from "node:test";
import { blockMeans, judgeGrowth, t975, TOO_FEW } from "../../bench/memory_trend.mjs";

const GOAL = 10; // MiB an hour

// Samples [minutes, MiB] from minute `from` to `to` every `every` minutes: a level rising by
// `perHour`, plus a swing of up to `swing` MiB either way from a fixed pseudo-random sequence.
function series({ from = 2, to, every, perHour = 0, swing = 0, level = 400 }) {
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31) * 2 - 1;
  const points = [];
  for (let x = from; x <= to + 1e-9; x += every) points.push([x, level + (perHour * x) / 60 + swing * random()]);
  return points;
}

test("gives a verdict only from enough samples that lie on one side of the goal", () => {
  const cases = [
    // A five-minute run: four samples inside the video's swing, rising or not.
    ["5 minutes in the swing", series({ to: 5, every: 1, swing: 30 }), TOO_FEW],
    ["5 minutes rising fast", series({ to: 5, every: 1, perHour: 300 }), TOO_FEW],
    // A steady rise of twenty minutes may still be one slow swing.
    ["20 minutes rising steadily", series({ to: 22, every: 0.5, perHour: 60, swing: 0.5 }), TOO_FEW],
    // An hour of a level line, and of a rise, with little noise.
    ["an hour level", series({ to: 60, every: 0.5, swing: 2 }), "met"],
    ["an hour falling", series({ to: 60, every: 0.5, perHour: -30, swing: 2 }), "met"],
    ["an hour rising 30 MiB/h", series({ to: 60, every: 0.5, perHour: 30, swing: 2 }), "NOT met"],
    // An hour of single samples every 5 minutes in a 60 MiB swing: the interval holds the goal.
    ["an hour of 5-minute samples in the swing", series({ to: 62, every: 5, swing: 30 }), TOO_FEW],
  ];
  for (const [name, points, verdict] of cases) assert.equal(judgeGrowth(points, GOAL).verdict, verdict, name);
});

test("says why it gives no verdict, and gives the interval it judged by", () => {
  const short = judgeGrowth(series({ to: 5, every: 1, swing: 30 }), GOAL);
  assert.equal(short.why, "0 blocks of 5 min; a verdict needs 6 (30 min of samples)");
  const wide = judgeGrowth(series({ to: 62, every: 5, swing: 30 }), GOAL);
  assert.equal(wide.why, "its 95 % interval holds 10 MiB/h");
  assert.ok(wide.low < GOAL && GOAL < wide.high, JSON.stringify(wide));
  const rising = judgeGrowth(series({ to: 60, every: 0.5, perHour: 30, swing: 2 }), GOAL);
  assert.ok(rising.low > GOAL && Math.abs(rising.slope - 30) < 1, JSON.stringify(rising));
});

test("averages whole blocks of five minutes and leaves out a last block cut short", () => {
  const points = [[2, 1], [3, 1], [4, 1], [5, 1], [6, 1], [7, 3], [8, 3], [9, 3], [10, 3], [11, 3], [12, 5], [14, 9]];
  assert.deepEqual(blockMeans(points), [[4, 1], [9, 3]]);
  assert.deepEqual(blockMeans([]), []);
});

test("the t quantiles match the table's", () => {
  // Two-sided 95 %: from a table of Student's t.
  for (const [df, quantile] of [[1, 12.706], [10, 2.228], [30, 2.042], [40, 2.021], [60, 2.0], [120, 1.98]])
    assert.ok(Math.abs(t975(df) - quantile) < 0.002, `df ${df}: ${t975(df)}`);
});
