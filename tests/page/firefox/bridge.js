// bridge.js MODULES: Firefox for the page test (../page_test.py), driven over WebDriver BiDi by
// puppeteer-core from MODULES (the node_modules folder of this folder's lock file). Firefox speaks
// BiDi itself, so no geckodriver is needed (Debian has none). The test writes one JSON request a
// line on standard input and reads one JSON answer a line on standard output, in order:
//   {"launch": {"firefox": PATH, "prefs": {...}, "width": W, "height": H, "preload": JS}}
//     -> {"value": {"version": ..., "pid": ...}}: Firefox in a window on $DISPLAY, PRELOAD run
//        in every page before the page's own scripts
//   {"open": URL} -> {"value": null}, once the page has loaded
//   {"run": BODY, "args": [...]} -> {"value": what BODY returns, null for nothing}: BODY runs in
//        the page as the body of a function, arguments and all, as a WebDriver script does
//   {"screenshot": true} -> {"value": the view as a base64 PNG}
//   {"viewport": {"width": W, "height": H, ...} or null} -> {"value": null}: puppeteer's viewport
//   {"press": KEY} -> {"value": null}: KEY ("PageDown", "Control+a", ...) pressed and released on
//        whatever has focus
//   {"accessible": {"selector": S, "role": R, "name": N}} -> {"value": true or false}: whether
//        the element S is among those Firefox's accessibility tree has with role R and name N
// A failed request answers {"error": TEXT}. At the end of its input, or on SIGTERM, it closes
// Firefox and exits; puppeteer kills Firefox should node itself end first.
'use strict';
const path = require('path');
const readline = require('readline');

const puppeteer = require(path.resolve(process.argv[2], 'puppeteer-core'));
let browser = null;
let page = null;

const requests = {
  async launch({firefox, prefs, width, height, preload}) {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: firefox,
      // Headless, Firefox finds no GL driver for WebGL here; in a window on Xvfb it has Mesa's.
      headless: false,
      extraPrefsFirefox: prefs,
      defaultViewport: null,
      args: [`--width=${width}`, `--height=${height}`],
    });
    page = (await browser.pages())[0] || (await browser.newPage());
    await page.evaluateOnNewDocument(preload);
    return {version: await browser.version(), pid: browser.process().pid};
  },
  async open(url) {
    await page.goto(url, {waitUntil: 'load'});
    return null;
  },
  async run(body, {args}) {
    return page.evaluate((text, values) => new Function(text)(...values), body, args || []);
  },
  async screenshot() {
    return page.screenshot({encoding: 'base64'});
  },
  async press(key) {
    const keys = key.split('+');
    const last = keys.pop();
    for (const held of keys) await page.keyboard.down(held);
    await page.keyboard.press(last);
    for (const held of keys.reverse()) await page.keyboard.up(held);
    return null;
  },
  async accessible({selector, role, name}) {
    const element = await page.$(selector);
    if (element === null) throw new Error(`no element ${selector}`);
    const query = `::-p-aria([name=${JSON.stringify(name)}][role="${role}"])`;
    for (const found of await page.$$(query)) {
      if (await page.evaluate((a, b) => a === b, found, element)) return true;
    }
    return false;
  },
  async viewport(size) {
    // puppeteer sends a screen orientation beside the viewport, which an older Firefox (ESR 140,
    // Debian 12's before its security updates) does not know: that one command's failure is let
    // pass, as the viewport itself is sent first and is set; the test checks the layout.
    await page.setViewport(size).catch((error) => {
      if (!String(error.message).includes('emulation.setScreenOrientationOverride')) throw error;
    });
    return null;
  },
};

async function close() {
  if (browser !== null) await browser.close().catch(() => {});
  browser = null;
}

async function main() {
  const lines = readline.createInterface({input: process.stdin});
  for await (const line of lines) {
    const request = JSON.parse(line);
    const name = Object.keys(request)[0];
    let answer;
    try {
      const value = await requests[name](request[name], request);
      answer = {value: value === undefined ? null : value};
    } catch (error) {
      answer = {error: String((error && error.message) || error)};
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
  await close();
}

process.on('SIGTERM', () => close().then(() => process.exit(1)));
main().catch(async (error) => {
  process.stderr.write(`bridge.js: ${error}\n`);
  await close();
  process.exit(1);
});
