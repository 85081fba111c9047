// The built page in headless Chromium against the orvel command: for a table
// of settings given in the URL (the command's looks among them) the canvas
// holds, sample for sample, what `orvel` writes; typing a seed, a new seed (button and key), a picked colour
// change the canvas, the URL and the shown command together; the downloaded
// PNG holds the canvas and replays with `orvel render --replay` to it.
// Usage: node tests/web/page_tests.mjs PAGE_DIR ORVEL
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test as nodeTest } from "node:test";

import { launch, serveFolder } from "./chromium.mjs";

const [pageDir, orvel] = process.argv.slice(2).map((p) => path.resolve(p));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "orvel-web-tests-"));
let browser;
let server;
// No case may hang the run: each has a minute.
const test = (name, body) => nodeTest(name, { timeout: 60000 }, body);

before(async () => {
  server = await serveFolder(pageDir);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// --- the command's side ---------------------------------------------------

function runOrvel(args) {
  return execFileSync(orvel, [...args, "-q"], { cwd: scratch, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// The samples of a PAM file orvel wrote: { width, height, depth, data }.
function readPam(file) {
  const bytes = fs.readFileSync(file);
  const end = bytes.indexOf("ENDHDR\n") + 7;
  const header = Object.fromEntries(
    bytes
      .subarray(0, end)
      .toString("latin1")
      .split("\n")
      .map((line) => line.split(" ")),
  );
  return { width: Number(header.WIDTH), height: Number(header.HEIGHT), depth: Number(header.DEPTH), data: bytes.subarray(end) };
}

// What orvel makes of these arguments, as { width, height, depth, data }.
function orvelPicture(args) {
  const out = path.join(scratch, "expected.pam");
  runOrvel([...args, "-o", out]);
  return readPam(out);
}

// --- the page's side --------------------------------------------------------

const drawnCount = () => browser.evaluate("Number(document.body.dataset.drawn ?? 0)");

// Waits until the page has drawn more pictures than `count`.
function waitDrawn(count) {
  return browser.evaluate(`new Promise((done, fail) => {
    const begin = Date.now();
    (function poll() {
      const n = Number(document.body?.dataset.drawn ?? 0);
      if (n > ${count}) done(n);
      else if (Date.now() - begin > 30000) fail(new Error("no picture drawn in 30 s: " + document.getElementById("status")?.textContent));
      else setTimeout(poll, 5);
    })();
  })`);
}

async function open(query) {
  const loaded = browser.events("Page.loadEventFired");
  await browser.page("Page.navigate", { url: `${server.url}${query}` });
  await loaded;
  await browser.evaluate(`new Promise((done) => {
    (function poll() { document.readyState === "complete" && document.body?.dataset.drawn ? done() : setTimeout(poll, 5); })();
  })`);
}

// The page's state: its canvas as RGBA, its query, command and status.
async function pageState() {
  const state = await browser.evaluate(`(() => {
    const canvas = document.getElementById("canvas");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, rgba: btoa(text), query: location.search,
             command: document.getElementById("command").textContent, seed: document.getElementById("seed").value,
             status: document.getElementById("status").textContent };
  })()`);
  return { ...state, rgba: Buffer.from(state.rgba, "base64") };
}

// Every colour sample of the canvas against orvel's picture (grey: each of R,
// G and B is the one plane); alpha is opaque.
function assertSamePicture(state, expected, what) {
  assert.equal(state.width, expected.width, `${what}: width`);
  assert.equal(state.height, expected.height, `${what}: height`);
  let differ = 0;
  let first = -1;
  for (let i = 0; i < expected.width * expected.height; i++) {
    for (let c = 0; c < 3; c++) {
      const want = expected.data[expected.depth * i + (expected.depth === 1 ? 0 : c)];
      if (state.rgba[4 * i + c] !== want && differ++ === 0) first = i;
    }
    if (state.rgba[4 * i + 3] !== 255) differ++;
  }
  assert.equal(differ, 0, `${what}: ${differ} samples differ, the first at pixel ${first}`);
}

async function keyPress(key) {
  for (const type of ["keyDown", "keyUp"]) {
    await browser.page("Input.dispatchKeyEvent", { type, key, text: type === "keyDown" ? key : undefined, code: `Key${key.toUpperCase()}` });
  }
}

async function click(id) {
  const box = await browser.evaluate(`(() => {
    const element = document.getElementById("${id}");
    element.scrollIntoView({ block: "center" });
    const r = element.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  })()`);
  for (const type of ["mousePressed", "mouseReleased"]) {
    await browser.page("Input.dispatchMouseEvent", { type, x: box.x, y: box.y, button: "left", clickCount: 1 });
  }
}

// --- the cases -------------------------------------------------------------------

// size, seed, style, mode, foreground, background
const kCanvases = [
  ["1x1", 0, "additive", "grey", "#000000", "#ffffff"],
  ["127x129", 4294967295, "centred", "grey", "#202020", "#e0e0e0"],
  ["300x200", 0, "centred", "rgb", "#ffffff", "#2f5fa8"],
  ["640x480", 4294967295, "additive", "rgb", "#ff8000", "#102030"],
  ["1024x1024", 2026, "additive", "rgb", "#ffffff", "#2f5fa8"],
  ["1024x1024", 2026, "centred", "grey", "#000000", "#ffffff"],
  ["2049x130", 7, "centred", "rgb", "#00ff00", "#800080"],
  ["129x2050", 1, "additive", "grey", "#ffffff", "#000000"],
  // The command's looks: cloud size and colour ramps.
  ["640x384", 2026, "additive", "grey", "#000000", "#ffffff", { scale: 4 }],
  ["300x200", 4294967295, "centred", "rgb", "", "", { gradient: "sky" }],
  ["1000x700", 0, "additive", "rgb", "", "", { scale: 2, gradient: "terrain" }],
];

async function checkCanvas([size, seed, style, mode, fg, bg, look = {}]) {
  const { scale = 1, gradient = "" } = look;
  const what = `${size} seed ${seed} ${style} ${mode} ${gradient || `${fg} on ${bg}`} scale ${scale}`;
  const colours = gradient ? "" : `&fg=${encodeURIComponent(fg)}&bg=${encodeURIComponent(bg)}`;
  const looks = `${scale !== 1 ? `&scale=${scale}` : ""}${gradient ? `&gradient=${gradient}` : ""}`;
  const query = `?size=${size}&seed=${seed}&style=${style}&mode=${mode}${looks}${colours}`;
  await open(query);
  const state = await pageState();
  const colourArgs = gradient ? ["--gradient", gradient] : ["--fg", fg, "--bg", bg];
  const args = ["render", "--size", size, "--mode", mode, ...colourArgs, "--style", style, "--scale", String(scale), "--seed", String(seed)];
  assertSamePicture(state, orvelPicture(args), what);
  assert.equal(state.query, query, `${what}: the URL keeps the settings`);
  const words = [
    `orvel render --size ${size} --mode ${mode}`,
    gradient ? "" : ` --fg '${fg}' --bg '${bg}'`,
    style === "centred" ? " --style centred" : "",
    scale !== 1 ? ` --scale ${scale}` : "",
    gradient ? ` --gradient ${gradient}` : "",
    ` --seed ${seed} -o clouds.png`,
  ];
  assert.equal(state.command, words.join(""), `${what}: the command`);
  return state;
}

test("a canvas drawn from the URL's settings is orvel's picture, with its command", async () => {
  for (const canvas of kCanvases) await checkCanvas(canvas);
});

test("without WebAssembly SIMD the portable build draws the same pictures and says so", async () => {
  const { identifier } = await browser.page("Page.addScriptToEvaluateOnNewDocument", {
    source: "WebAssembly.validate = () => false;",
  });
  try {
    for (const canvas of [kCanvases[1], kCanvases[4], kCanvases[6]]) {
      const state = await checkCanvas(canvas);
      assert.match(state.status, /no WebAssembly SIMD: the slower portable build draws/);
    }
  } finally {
    await browser.page("Page.removeScriptToEvaluateOnNewDocument", { identifier });
  }
});

test("values the URL gets wrong are named, and their defaults drawn", async () => {
  await open("?size=0x5&seed=99999999999&mode=cmyk&fg=red&style=centred");
  const state = await pageState();
  for (const wrong of ["size=0x5", "seed=99999999999", "mode=cmyk", "fg=red"]) {
    assert.ok(state.status.includes(`${wrong} is not understood, so the default is used`), `${wrong}: ${state.status}`);
  }
  const seed = Number(state.seed);
  assert.ok(seed >= 0 && seed <= 4294967295, "a fresh seed");
  assert.equal(state.query, `?size=512x512&seed=${seed}&style=centred&mode=grey&fg=%23000000&bg=%23ffffff`);
  assertSamePicture(state, orvelPicture(["render", "--size", "512x512", "--style", "centred", "--seed", String(seed)]), "defaults");
});

test("the difference filter over an opened picture is orvel's", async () => {
  const fixture = path.join(scratch, "fixture.png");
  runOrvel(["render", "--size", "320x240", "--mode", "rgb", "--fg", "#ff8000", "--bg", "#003366", "--seed", "99", "-o", fixture]);
  for (const [seed, style, scale] of [[0, "additive", 1], [4294967295, "centred", 1], [7, "additive", 4]]) {
    const looks = scale !== 1 ? `&scale=${scale}` : "";
    await open(`?filter=difference&seed=${seed}&style=${style}${looks}`);
    const count = await drawnCount();
    const { root } = await browser.page("DOM.getDocument", {});
    const { nodeId } = await browser.page("DOM.querySelector", { nodeId: root.nodeId, selector: "#input" });
    await browser.page("DOM.setFileInputFiles", { nodeId, files: [fixture] });
    await waitDrawn(count);
    const state = await pageState();
    const args = ["difference", fixture, "--style", style, "--scale", String(scale), "--seed", String(seed)];
    assertSamePicture(state, orvelPicture(args), `difference seed ${seed} ${style} scale ${scale}`);
    const styleWords = style === "centred" ? " --style centred" : "";
    const scaleWords = scale !== 1 ? ` --scale ${scale}` : "";
    assert.equal(state.command, `orvel difference fixture.png${styleWords}${scaleWords} --seed ${seed} -o difference.png`);
    assert.equal(state.query, `?filter=difference&seed=${seed}&style=${style}${looks}`);
  }
});

test("a size beyond the browser's memory says so and keeps the last picture", async () => {
  await open("?size=64x48&mode=rgb&seed=3");
  const before = await pageState();
  const count = await drawnCount();
  await browser.evaluate(`(() => {
    for (const id of ["width", "height"]) document.getElementById(id).value = "32767";
    document.getElementById("height").dispatchEvent(new Event("input", { bubbles: true }));
  })()`);
  await waitDrawn(count);
  const state = await pageState();
  assert.match(state.status, /^Not enough memory for 32767 × 32767 in this browser \(about \d+ MB needed, at most 2 GB\)/);
  assert.ok(state.width === 64 && state.rgba.equals(before.rgba), "the last picture stays");
});

test("seed, new seed, key N and a colour change canvas, URL and command together", async () => {
  await open("?size=256x192&seed=5&style=additive&mode=rgb&fg=%23ffffff&bg=%232f5fa8");
  const expectFor = (s) =>
    orvelPicture(["render", "--size", "256x192", "--mode", "rgb", "--fg", s.fg, "--bg", "#2f5fa8", "--seed", String(s.seed)]);
  let previous = await pageState();
  const step = async (what, act, check) => {
    const count = await drawnCount();
    await act();
    await waitDrawn(count);
    const state = await pageState();
    const seed = Number(new URLSearchParams(state.query).get("seed"));
    const fg = new URLSearchParams(state.query).get("fg");
    assert.equal(state.seed, String(seed), `${what}: the seed field and the URL`);
    assert.match(state.command, new RegExp(` --fg '${fg}' .* --seed ${seed} -o `), `${what}: the command`);
    assert.notDeepEqual(state.rgba, previous.rgba, `${what}: the canvas changed`);
    assertSamePicture(state, expectFor({ seed, fg }), what);
    check?.(state, seed, fg);
    previous = state;
  };

  await step(
    "typing a seed",
    async () => {
      await browser.evaluate(`document.getElementById("seed").select()`);
      await browser.evaluate(`document.getElementById("seed").focus()`);
      await browser.page("Input.insertText", { text: "2026" });
    },
    (state, seed) => assert.equal(seed, 2026),
  );
  await step("the new-seed button", () => click("new-seed"), (state, seed) => assert.notEqual(seed, 2026));
  const before = previous.seed;
  await step(
    "the key N",
    async () => {
      await browser.evaluate(`document.activeElement.blur()`);
      await keyPress("n");
    },
    (state, seed) => assert.notEqual(String(seed), before),
  );
  await step(
    "a picked foreground",
    () => browser.evaluate(`(() => {
      const picker = document.getElementById("fg");
      picker.value = "#ff4000";
      picker.dispatchEvent(new Event("input", { bubbles: true }));
    })()`),
    (state, seed, fg) => assert.equal(fg, "#ff4000"),
  );
});

test("the downloaded PNG holds the canvas and its recipe replays to it", async () => {
  for (const query of ["?size=300x170&seed=4294967295&style=centred&mode=rgb&fg=%23ffffff&bg=%232f5fa8",
                       "?size=200x100&seed=0&style=additive&mode=grey&fg=%23303030&bg=%23f0f0f0",
                       "?size=256x160&seed=7&style=additive&mode=rgb&scale=8&gradient=fire"]) {
    await open(query);
    const state = await pageState();
    const folder = fs.mkdtempSync(path.join(scratch, "download-"));
    await browser.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder, eventsEnabled: true });
    const done = browser.events("Browser.downloadProgress", (p) => p.state === "completed");
    await click("download");
    await done;
    const [name] = fs.readdirSync(folder);
    const seed = new URLSearchParams(query).get("seed");
    assert.equal(name, `clouds-${seed}.png`);
    const downloaded = path.join(folder, name);
    // The file's own pixels, as PIL reads them.
    const rgba = execFileSync("/usr/bin/python3", [
      "-c",
      "import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())",
      downloaded,
    ]);
    assert.ok(rgba.equals(state.rgba), `${query}: the PNG's pixels are the canvas's`);
    const replayed = path.join(scratch, "replayed.pam");
    runOrvel(["render", "--replay", downloaded, "-o", replayed]);
    assertSamePicture(state, readPam(replayed), `${query}: replayed`);
  }
});
