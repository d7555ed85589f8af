// Version comparison: a leading "v" is dropped, the rest split at "." and read as numbers;
// missing parts count as 0 and only major, minor and patch count. A pre-release or build
// suffix of a part ("3-beta.1", "3+build") is ignored: the number before it counts.
function parts(version: string): [number, number, number] {
  const text = version.trim().replace(/^v/i, "");
  const nums = text.split(".").slice(0, 3).map((p) => {
    const m = /^\d+/.exec(p.trim());
    return m ? Number(m[0]) : 0;
  });
  while (nums.length < 3) nums.push(0);
  return [nums[0], nums[1], nums[2]];
}

export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < 3; i++) {
    if (x[i] < y[i]) return -1;
    if (x[i] > y[i]) return 1;
  }
  return 0;
}
