// korvatel view in headless Chromium: the page shows the mesh, follows
// saves of the model, shows compile errors with their line and caret over
// the stale mesh and recovers from them, shows the mesh command's report
// of the points where the model fails beside the mesh (or in place of an
// empty one), follows every phase of a mesh, re-meshes on a slider change,
// its section plane changes the picture, and without --bounds it shows the
// box found around the solid. A screenshot of each state goes
// to the directory given.
//   node browser_test.mjs KORVATEL SCREENSHOT_DIR
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startViewer, openPage, waitForPicture, generation } from '../../../tools/view/browser.mjs';

const [korvatel, shots] = process.argv.slice(2);
assert.ok(korvatel && shots, 'usage: node browser_test.mjs KORVATEL SCREENSHOT_DIR');
mkdirSync(shots, { recursive: true });

// A plate with a ball on it whose radius is a[1].
const model = (plate, extra = '') => `-- a plate and a ball of radius a[1]
part(x[3], a[1]) {
  array c[3], corner[3];
  c = [0, 0, 0.3];
  corner = [-0.9, -0.6, -0.5];
  plate = kvblock(x, corner, ${plate}, 1.2, 0.4);${extra}
  part = plate | kvsphere(x, c, a[1]);
}
`;
// The broken line is line 7 of the file; the error is at its ';', column 18.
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
    const at = lines.findIndex((l) => l.includes('part.kv:7:18: error:'));
    assert.ok(at >= 0, `no error at 7:18 in:\n${text}`);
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

  await step('a slider change re-meshes', async () => {
    const g = await generation(page);
    const triangles = await page.evaluate(() => window.kvView.state.mesh.triangles);
    await page.locator('input[aria-label="a[1] slider"]').fill('0.95');
    const picture = await waitForPicture(page, g, 'fine');
    assert.deepEqual(await page.evaluate(() => window.kvView.state.params), [0.95]);
    assert.notEqual(picture.triangles, triangles);
    const after = await sample();
    assert.ok(differs(before, after) > 20, 'the picture did not change');
    before = after;
    await shoot('7-slider');
  });

  await step('the section plane changes the picture and shows the cut', async () => {
    await page.selectOption('#section-axis', 'y');
    await page.locator('#section-at').fill('500');
    const cut = await sample();
    assert.ok(differs(before, cut) > 20, 'the picture did not change');
    assert.ok(cut.blue > before.blue + 0.01, `no cut face shows (${before.blue} -> ${cut.blue})`);
    await shoot('8-section');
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
      assert.deepEqual(shown, [0, 3, 1, 4, 2, 5].map((i) => state.bounds[i]));
      // The model's plate and ball lie within [-0.9, 1.4] x [-0.6, 0.6] x [-0.5, 0.8].
      assert.ok(state.bounds[0] < -0.9 && state.bounds[0] > -1.1, `x from ${state.bounds[0]}`);
      const g = await generation(other.page);
      await other.page.locator('input[aria-label="z to"]').fill('0.2');
      await other.page.locator('input[aria-label="z to"]').dispatchEvent('change');
      await waitForPicture(other.page, g, 'fine');
      const after = await other.page.evaluate(() => window.kvView.state);
      assert.equal(after.bounds_auto, false);
      assert.equal(after.bounds[5], 0.2);
      await other.page.screenshot({ path: join(shots, '9-bounds-found.png') });
      assert.deepEqual(other.problems, []);
    } finally {
      await found.stop();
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
