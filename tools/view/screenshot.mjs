// Takes README's picture of korvatel view, docs/view.png: the page at
// 1280 x 800 in headless Chromium once the bracket's fine mesh is drawn
// (its box found by --bounds auto), cut by the section across y. Every
// wait is on the page's own state.
//   node tools/view/screenshot.mjs build/korvatel docs/view.png
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startViewer, openPage, waitForPicture } from './browser.mjs';

const [korvatel, out] = process.argv.slice(2);
if (!korvatel || !out) {
  console.error('usage: node tools/view/screenshot.mjs KORVATEL OUT.png');
  process.exit(2);
}
const examples = join(dirname(fileURLToPath(import.meta.url)), '../../examples');
// The model named as from the root, as the page shows it.
const viewer = startViewer(korvatel, [relative(process.cwd(), join(examples, 'solids.kv')), 'bracket']);
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, await viewer.url);
  await waitForPicture(page, 0, 'fine');
  const drawn = await page.evaluate(() => window.kvView.frames);
  await page.selectOption('#section-axis', 'y');
  await page.waitForFunction((f) => window.kvView.frames > f, drawn);
  await page.screenshot({ path: out });
  console.log(out);
} finally {
  await browser.close();
  await viewer.stop();
}
