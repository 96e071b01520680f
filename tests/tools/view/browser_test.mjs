// korvatel view in headless Chromium: the page shows the mesh, follows
// saves of the model, shows compile errors with their line and caret over
// the stale mesh and recovers from them, shows the mesh command's report
// of the points where the model fails beside the mesh (or in place of an
// empty one), names and marks pieces between the grid points, follows every phase of a mesh, re-meshes on a slider change
// (named by the model's annotation, in its steps), refuses an empty field
// in place, its section plane changes the picture, sharp edges shade
// apart, a click gives a point's coordinates, the picture saves as PNG,
// and without --bounds it shows the box found around the solid, the camera
// fitted to it. A screenshot of each state goes to the directory given.
// Whatever is read off the canvas is read after the page says it drew.
//   node browser_test.mjs KORVATEL SCREENSHOT_DIR
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startViewer, openPage, waitForPicture, generation } from '../../../tools/view/browser.mjs';

const [korvatel, shots] = process.argv.slice(2);
const examples = join(dirname(fileURLToPath(import.meta.url)), '../../../examples');
assert.ok(korvatel && shots, 'usage: node browser_test.mjs KORVATEL SCREENSHOT_DIR');
mkdirSync(shots, { recursive: true });

// A plate with a ball on it whose radius is a[1], named radius.
const model = (plate, extra = '') => `-- a plate and a ball of radius a[1]
-- param a[1] radius = 0.5, 0.1 .. 1 step 0.05: of the ball
part(x[3], a[1]) {
  array c[3], corner[3];
  c = [0, 0, 0.3];
  corner = [-0.9, -0.6, -0.5];
  plate = kvblock(x, corner, ${plate}, 1.2, 0.4);${extra}
  part = plate | kvsphere(x, c, a[1]);
}
`;
// The broken line is line 8 of the file; the error is at its ';', column 18.
const BROKEN = '\n  part = plate + ;';
// The same solid failing where x > 0.4 (k has two elements), at k[i] on
// line 11, column 73; and a body that fails at every point.
const FAILING_IN_PART = `-- the plate and the ball, failing where x > 0.4
part(x[3], a[1]) {
  array c[3], corner[3], k[2];
  c = [0, 0, 0.3];
  corner = [-0.9, -0.6, -0.5];
  k = [0, 0];
  i = 1;
  if x[1] > 0.4 then
    i = 3;
  endif;
  part = (kvblock(x, corner, 2.3, 1.2, 0.4) | kvsphere(x, c, a[1])) + k[i];
}
`;
// The plate with a fin 0.002 thick, between the grid planes of the fine
// mesh's grid.
const FIN = `-- a plate and a fin far thinner than the cells
part(x[3], a[1]) {
  array corner[3], fin[3];
  corner = [-0.9, -0.6, -0.5];
  fin = [-0.5, 0.3075, -0.1];
  part = kvblock(x, corner, 2.3, 1.2, 0.4) | kvblock(x, fin, 1, 0.002, 0.8);
}
`;
const FAILING_EVERYWHERE = `-- c[1] is never assigned
part(x[3], a[1]) {
  array c[3];
  part = c[1];
}
`;

const dir = mkdtempSync(join(tmpdir(), 'korvatel-browser-'));
const file = join(dir, 'part.kv');
// Saved as editors do: a new file renamed over the old one.
const save = (text) => { writeFileSync(`${file}.new`, text); renameSync(`${file}.new`, file); };
save(model(1.8));

const viewer = startViewer(korvatel, [file, 'part', '--bounds', '-1.2,-1.2,-0.6,1.2,1.2,1.2', '-p', '0.5', '--jobs', '2'],
  { TMPDIR: dir });
const browser = await launchBrowser();
let failed = false;
const step = async (name, body) => {
  const started = Date.now();
  try {
    await body();
    console.log(`ok ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed = true;
    console.log(`FAILED ${name}: ${e.stack || e}`);
  }
};

try {
  const url = await viewer.url;
  const { page, problems } = await openPage(browser, url);
  const sample = () => page.evaluate(() => window.kvView.sample());
  const shoot = (name) => page.screenshot({ path: join(shots, `${name}.png`) });
  const differs = (a, b) => a.signature.filter((v, i) => Math.abs(v - b.signature[i]) > 8).length;
  // Waits until the page has drawn a picture after frames.
  const frames = () => page.evaluate(() => window.kvView.frames);
  const redrawn = (after) => page.waitForFunction((f) => window.kvView.frames > f, after, { timeout: 60000 });
  // The settings the page sends.
  const sent = [];
  page.on('request', (r) => { if (r.url().includes('/settings')) sent.push(r.url()); });
  let before;

  await step('the page shows the mesh', async () => {
    await waitForPicture(page, 0, 'fine');
    before = await sample();
    assert.ok(before.differ > 0.05, `only ${before.differ} of the canvas differs from the background`);
    assert.equal(await page.locator('#problems').isHidden(), true);
    await shoot('1-mesh');
  });

  await step('a save updates the mesh', async () => {
    const g = await generation(page);
    save(model(2.3));
    await waitForPicture(page, g, 'fine');
    const after = await sample();
    assert.ok(differs(before, after) > 20, 'the picture did not change');
    before = after;
    await shoot('2-saved');
  });

  await step('a compile error shows with its line and caret over the stale mesh', async () => {
    save(model(2.3, BROKEN));
    await page.waitForFunction(() => window.kvView.state.phase === 'errors', null, { timeout: 60000 });
    await page.locator('#problems').waitFor({ state: 'visible' });
    const text = await page.locator('#problems-text').textContent();
    const lines = text.split('\n');
    const at = lines.findIndex((l) => l.includes('part.kv:8:18: error:'));
    assert.ok(at >= 0, `no error at 8:18 in:\n${text}`);
    assert.equal(lines[at + 1], '  part = plate + ;');
    assert.equal(lines[at + 2], `${' '.repeat(17)}^`);
    const stale = await sample();
    assert.ok(stale.differ > 0.05, 'the stale mesh is gone');
    assert.ok(differs(before, stale) > 20, 'the stale mesh is not greyed');
    await shoot('3-error');
  });

  await step('fixing the error brings the mesh back', async () => {
    const g = await generation(page);
    save(model(2.3));
    await waitForPicture(page, g, 'fine');
    await page.locator('#problems').waitFor({ state: 'hidden' });
    const back = await sample();
    assert.ok(differs(before, back) <= 20, 'the picture is not the one before the error');
    await shoot('4-fixed');
  });

  await step('a model failing at some points shows its mesh and the report of the failures', async () => {
    const g = await generation(page);
    save(FAILING_IN_PART);
    await waitForPicture(page, g, 'fine');
    const shown = await sample();
    assert.ok(shown.differ > 0.05, `only ${shown.differ} of the canvas differs from the background`);
    await page.locator('#warnings').waitFor({ state: 'visible' });
    const lines = (await page.locator('#warnings-text').textContent()).split('\n');
    assert.match(lines[0], /^korvatel: warning: the model failed at \d+ points, accepted with --allow-failures/);
    const at = lines.findIndex((l) => l.includes('part.kv:11:73: in body part: error: Array index out of range'));
    assert.ok(at >= 0, `no failure at 11:73 in:\n${lines.join('\n')}`);
    assert.equal(lines[at + 1], '  part = (kvblock(x, corner, 2.3, 1.2, 0.4) | kvsphere(x, c, a[1])) + k[i];');
    assert.equal(lines[at + 2], `${' '.repeat(72)}^`);
    assert.equal(await page.locator('#problems').isHidden(), true);
    assert.equal(await page.locator('#notice').isHidden(), true);
    await shoot('5-failing-in-part');
    // The user may put the report away, and bring it back.
    await page.click('#warnings-hide');
    assert.equal(await page.locator('#warnings').isHidden(), true);
    await page.click('#warnings-show');
    assert.equal(await page.locator('#warnings').isVisible(), true);
  });

  await step('a model failing at every point shows the report in place of the empty mesh', async () => {
    const g = await generation(page);
    save(FAILING_EVERYWHERE);
    const picture = await waitForPicture(page, g, 'fine');
    assert.equal(picture.triangles, 0);
    await page.locator('#notice').waitFor({ state: 'visible' });
    const text = await page.locator('#notice-text').textContent();
    assert.match(text, /^korvatel: warning: the model failed at \d+ points/);
    assert.ok(text.includes('part.kv:4:10: in body part: error: Unassigned identificator used in expression'), text);
    assert.ok(text.includes(`\n  part = c[1];\n${' '.repeat(9)}^\n`), text);
    assert.equal(await page.locator('#warnings').isHidden(), true);
    await shoot('6-failing-everywhere');
    const back = await generation(page);
    save(model(2.3));
    await waitForPicture(page, back, 'fine');
    await page.locator('#notice').waitFor({ state: 'hidden' });
    await page.locator('#warnings').waitFor({ state: 'hidden' });
  });

  await step('pieces between the grid points are named in the warnings and marked on the picture', async () => {
    const g = await generation(page);
    save(FIN);
    await waitForPicture(page, g, 'fine');
    await page.locator('#warnings').waitFor({ state: 'visible' });
    const text = await page.locator('#warnings-text').textContent();
    assert.match(text, /^korvatel: warning: the grid misses pieces of the solid thinner than its cells in \d+ cells, first at \(/);
    assert.match(text, /--resolution \d+ \(now \d+\) samples them/);
    const marks = await page.evaluate(() => window.kvView.missed);
    assert.ok(marks.length >= 1 && marks.length <= 3, `marks: ${JSON.stringify(marks)}`);
    for (const [x, y, z] of marks) assert.ok(Math.abs(y - 0.3085) < 0.05 && x > -0.6 && x < 0.6 && z > -0.2, `${x} ${y} ${z}`);
    await shoot('6b-missed-pieces');
    const back = await generation(page);
    save(model(2.3));
    await waitForPicture(page, back, 'fine');
    await page.locator('#warnings').waitFor({ state: 'hidden' });
    assert.deepEqual(await page.evaluate(() => window.kvView.missed), []);
  });

  await step('the progress follows every phase the mesh command names', async () => {
    const shown = await page.evaluate(() => [['proving', -1], ['sampling', 60], ['vertices', 0], ['vertices', 100],
      ['surface', 50], ['writing', -1]].map(([label, percent]) => window.kvView.progressOf(
      { phase: 'meshing', stage: 'fine', resolution: 160, progress: { label, percent } })));
    assert.deepEqual(shown.map((p) => p.text.replace('fine mesh, resolution 160: ', '')),
      ['proving', 'sampling 60%', 'vertices 0%', 'vertices 100%', 'surface 50%', 'writing']);
    const fractions = shown.map((p) => p.fraction);
    assert.ok(fractions.every((f, i) => i === 0 || f > fractions[i - 1]), `not rising: ${fractions}`);
    assert.equal(fractions.at(-1), 1);
  });

  await step('sharp edges shade apart: the plate\'s top and back differ across their edge', async () => {
    // The plate's top (z = -0.1) meets its back (y = 0.6) along x; seen
    // from the iso view, at x = -0.7, away from the ball.
    const colour = (p) => page.evaluate((q) => window.kvView.colourAt(q), p);
    const top = (d) => [-0.7, 0.6 - d, -0.1], back = (d) => [-0.7, 0.6, -0.1 - d];
    const gap = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);
    const far = gap(await colour(top(0.2)), await colour(back(0.15)));
    const near = gap(await colour(top(0.03)), await colour(back(0.03)));
    assert.ok(far > 30, `the faces shade alike (${far})`);
    assert.ok(near > 0.7 * far, `the shading blends at the edge: ${near} across it, ${far} between the faces`);
    await shoot('7-crease');
  });

  await step('a click on the solid shows the point\'s coordinates', async () => {
    const point = [-0.7, 0.3, -0.1];  // on the plate's top
    const [x, y] = await page.evaluate((p) => window.kvView.screenOf(p), point);
    await page.mouse.click(x, y);
    const picked = await page.evaluate(() => window.kvView.picked);
    assert.ok(picked && picked.every((v, i) => Math.abs(v - point[i]) < 0.05), `picked ${picked}`);
    assert.match(await page.locator('#pick').textContent(), /^x -0\.7\d*, y 0\.[23]\d*, z -0\.1\d*/);
  });

  await step('the picture saves as PNG', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-picture')]);
    assert.equal(download.suggestedFilename(), 'part.png');
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  });

  await step('an empty parameter field is refused in place and nothing is sent', async () => {
    const g = await generation(page), refused = await page.evaluate(() => window.kvView.refused);
    const count = sent.length;
    const field = page.locator('input[aria-label="radius"]');
    await field.fill('');
    await field.dispatchEvent('change');
    await page.waitForFunction((r) => window.kvView.refused > r, refused, { timeout: 60000 });
    assert.equal(await field.getAttribute('aria-invalid'), 'true');
    assert.match(await page.locator('#params-error').textContent(), /needs a number/);
    assert.equal(sent.length, count, 'settings were sent');
    assert.equal(await generation(page), g);
    await shoot('8-refused');
    await field.fill('0.5');
    await field.dispatchEvent('change');
  });

  await step('a named slider moves in its steps and re-meshes', async () => {
    const g = await generation(page);
    const triangles = await page.evaluate(() => window.kvView.state.mesh.triangles);
    const slider = page.locator('input[aria-label="radius slider"]');
    assert.deepEqual(await slider.evaluate((s) => [s.min, s.max, s.step]), ['0.1', '1', '0.05']);
    await slider.fill('0.95');
    const picture = await waitForPicture(page, g, 'fine');
    assert.deepEqual(await page.evaluate(() => window.kvView.state.params), [0.95]);
    assert.notEqual(picture.triangles, triangles);
    const after = await sample();
    assert.ok(differs(before, after) > 20, 'the picture did not change');
    before = after;
    await shoot('9-slider');
  });

  await step('the section plane changes the picture and shows the cut', async () => {
    const drawn = await frames();
    await page.selectOption('#section-axis', 'y');
    await page.locator('#section-at').fill('500');
    await redrawn(drawn);
    const cut = await sample();
    assert.ok(differs(before, cut) > 20, 'the picture did not change');
    assert.ok(cut.blue > before.blue + 0.01, `no cut face shows (${before.blue} -> ${cut.blue})`);
    await shoot('10-section');
  });

  await step('a mesh downloads at the resolution asked for', async () => {
    const bytes = await page.evaluate(async () => {
      const r = await fetch('download?format=ply&resolution=24');
      return r.ok ? new TextDecoder().decode((await r.arrayBuffer()).slice(0, 3)) : `status ${r.status}`;
    });
    assert.equal(bytes, 'ply');
  });

  await step('no script error on the page', async () => { assert.deepEqual(problems, []); });

  await step('without --bounds the fields show the box found, and a bound typed holds', async () => {
    const found = startViewer(korvatel, [file, 'part', '-p', '0.5', '--jobs', '2'], { TMPDIR: dir });
    try {
      const other = await openPage(browser, await found.url);
      await waitForPicture(other.page, 0, 'fine');
      assert.equal(await other.page.locator('#bounds-auto').isVisible(), true);
      const shown = await other.page.evaluate(
        () => [...document.querySelectorAll('#bounds input')].map((input) => Number(input.value)));
      const state = await other.page.evaluate(() => window.kvView.state);
      assert.equal(state.bounds_auto, true);
      const short = await other.page.evaluate((b) => window.kvView.shortBounds(b), state.bounds);
      assert.deepEqual(shown, [0, 3, 1, 4, 2, 5].map((i) => short[i]));
      // The model's plate and ball lie within [-0.9, 1.4] x [-0.6, 0.6] x [-0.5, 0.8].
      assert.ok(state.bounds[0] < -0.9 && state.bounds[0] > -1.1, `x from ${state.bounds[0]}`);
      // Shown short: no field holds more digits than a hundredth of its side needs.
      for (const v of shown) assert.ok(String(v).replace(/^-?0?\.?/, '').length <= 6, `the bound ${v} is long`);
      for (let i = 0; i < 3; i++)
        assert.ok(shown[2 * i] <= state.bounds[i] && shown[2 * i + 1] >= state.bounds[i + 3], 'the short box is smaller');
      const fitted = (f) => f.target.every((v, i) => Math.abs(v - f.centre[i]) < 1e-9) && f.extent > 0.3 && f.extent < 1.05;
      const first = await other.page.evaluate(() => window.kvView.framing());
      assert.ok(fitted(first), `the camera is not fitted: ${JSON.stringify(first)}`);
      const g = await generation(other.page);
      await other.page.locator('input[aria-label="z to"]').fill('0.2');
      await other.page.locator('input[aria-label="z to"]').dispatchEvent('change');
      await waitForPicture(other.page, g, 'fine');
      const after = await other.page.evaluate(() => window.kvView.state);
      assert.equal(after.bounds_auto, false);
      assert.equal(after.bounds[5], 0.2);
      // The box typed cuts the solid lower: the camera fits what is left.
      const refitted = await other.page.evaluate(() => window.kvView.framing());
      assert.ok(fitted(refitted) && refitted.centre[2] < first.centre[2] - 0.1,
        `the camera is not fitted again: ${JSON.stringify([first, refitted])}`);
      await other.page.screenshot({ path: join(shots, '11-bounds-found.png') });
      assert.deepEqual(other.problems, []);
    } finally {
      await found.stop();
    }
  });
  await step('the gear\'s slider "teeth", given by name, moves in whole steps', async () => {
    const gear = startViewer(korvatel, [join(examples, 'gear.kv'), 'gear', '-p', 'teeth=14', '--jobs', '2'],
      { TMPDIR: dir });
    try {
      const other = await openPage(browser, await gear.url);
      await waitForPicture(other.page, 0, 'fine');
      const slider = other.page.locator('input[aria-label="teeth slider"]');
      assert.deepEqual(await slider.evaluate((s) => [s.min, s.max, s.step, s.value]), ['6', '40', '1', '14']);
      const g = await generation(other.page);
      await slider.fill('18.4');
      await waitForPicture(other.page, g, 'fine');
      assert.deepEqual(await other.page.evaluate(() => window.kvView.state.params), [18]);
      await other.page.screenshot({ path: join(shots, '12-gear.png') });
      assert.deepEqual(other.problems, []);
    } finally {
      await gear.stop();
    }
  });
} catch (e) {
  failed = true;
  console.log(`FAILED: ${e.stack || e}`);
} finally {
  await browser.close();
  const code = await viewer.stop();
  if (code !== 0) {
    failed = true;
    console.log(`FAILED: korvatel view exited with ${code}: ${viewer.stderr()}`);
  }
  rmSync(dir, { recursive: true, force: true });
}
console.log(failed ? 'the browser test failed' : 'the browser test passed');
process.exit(failed ? 1 : 0);
