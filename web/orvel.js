// The page's model, without the page: the settings with the orvel command's
// names, their URL, the equivalent command and recipe, the WebAssembly module
// that draws, and the PNG text chunk that carries the recipe.

export const kMaxSide = 32767; // the command's --size limit
export const kMaxSeed = 4294967295;

// The picture as the command draws it without options.
export const kDefaults = Object.freeze({
  filter: "render",
  width: 512,
  height: 512,
  seed: 0,
  style: "additive",
  mode: "grey",
  fg: "#000000",
  bg: "#ffffff",
  scale: 1, // the clouds' size, a power of two (orvel's --scale)
  gradient: "", // a named ramp (orvel's --gradient), or none: the two colours
});

export const kMaxScale = 256;
const isScale = (n) => Number.isInteger(n) && n >= 1 && n <= kMaxScale && (n & (n - 1)) === 0;

const kHex = /^#[0-9a-f]{6}$/;

// In grey the module takes a colour's first plane value, as orvel does: the
// page shows that grey.
export function greyOf(colour) {
  const v = colour.slice(1, 3);
  return `#${v}${v}${v}`;
}

// Settings from a URL query (?size=512x512&seed=2026&style=centred&mode=rgb
// &fg=%23ffffff&bg=%232f5fa8). Unknown names are ignored; a bad value keeps
// the default and is reported. seeded: whether the URL gave a seed.
// rampNames: the named ramps the module has.
export function parseQuery(search, rampNames = []) {
  const params = new URLSearchParams(search);
  const s = { ...kDefaults };
  const problems = [];
  const take = (name, parse) => {
    if (!params.has(name)) return;
    const value = params.get(name);
    if (!parse(value)) problems.push(`${name}=${value} is not understood, so the default is used`);
  };
  take("filter", (v) => (v === "render" || v === "difference") && ((s.filter = v), true));
  take("size", (v) => {
    const m = /^(\d{1,5})x(\d{1,5})$/.exec(v);
    if (!m) return false;
    const [w, h] = [Number(m[1]), Number(m[2])];
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
    [s.width, s.height] = [w, h];
    return true;
  });
  let seeded = false;
  take("seed", (v) => {
    if (!/^\d{1,10}$/.test(v) || Number(v) > kMaxSeed) return false;
    s.seed = Number(v);
    seeded = true;
    return true;
  });
  take("style", (v) => (v === "additive" || v === "centred") && ((s.style = v), true));
  take("mode", (v) => (v === "grey" || v === "rgb") && ((s.mode = v), true));
  for (const name of ["fg", "bg"]) {
    take(name, (v) => kHex.test(v.toLowerCase()) && ((s[name] = v.toLowerCase()), true));
  }
  take("scale", (v) => /^\d{1,3}$/.test(v) && isScale(Number(v)) && ((s.scale = Number(v)), true));
  take("gradient", (v) => rampNames.includes(v) && ((s.gradient = v), true));
  if (s.mode === "grey") [s.fg, s.bg] = [greyOf(s.fg), greyOf(s.bg)];
  return { settings: s, problems, seeded };
}

// The query that reproduces the picture; a difference run's picture comes
// from its input, so only the noise's settings go in.
export function queryOf(s) {
  const p = new URLSearchParams();
  if (s.filter === "difference") {
    p.set("filter", "difference");
  } else {
    p.set("size", `${s.width}x${s.height}`);
  }
  p.set("seed", String(s.seed));
  p.set("style", s.style);
  if (s.filter === "render") p.set("mode", s.mode);
  if (s.scale !== 1) p.set("scale", String(s.scale));
  if (s.gradient) {
    p.set("gradient", s.gradient);
  } else if (s.filter === "render") {
    p.set("fg", s.fg);
    p.set("bg", s.bg);
  }
  return `?${p}`;
}

// A file name as a shell reads it literally.
export function shellWord(word) {
  return /^[A-Za-z0-9_.,:/=+-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
}

// The orvel command that makes the same picture.
export function commandOf(s, inputName = "picture.png") {
  const words = ["orvel"];
  if (s.filter === "difference") {
    words.push("difference", shellWord(inputName));
  } else {
    words.push("render", "--size", `${s.width}x${s.height}`, "--mode", s.mode);
    if (!s.gradient) words.push("--fg", `'${s.fg}'`, "--bg", `'${s.bg}'`);
  }
  if (s.style === "centred") words.push("--style", "centred");
  if (s.scale !== 1) words.push("--scale", String(s.scale));
  if (s.gradient) words.push("--gradient", s.gradient);
  words.push("--seed", String(s.seed), "-o", s.filter === "difference" ? "difference.png" : "clouds.png");
  return words.join(" ");
}

// The colour's four plane values as the module gets them: the colour's own
// bytes, then the command's default for the fourth plane (foreground 0,
// background 255).
export function planeValues(colour, fourth) {
  const v = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
  return [...v, fourth];
}

// The recipe orvel writes into its pictures for the same run, which
// `orvel render --replay` reads back.
export function recipeOf(s, inputName = "picture.png") {
  const lines = ["orvel-recording 2", `filter ${s.filter}`];
  if (s.filter === "difference") {
    lines.push(`input ${inputName}`);
  } else {
    lines.push(`size ${s.width}x${s.height}`, `mode ${s.mode}`, "depth 8");
  }
  if (s.style === "centred") lines.push("centred");
  if (s.scale !== 1) lines.push(`scale ${s.scale}`);
  if (s.gradient) lines.push(`gradient ${s.gradient}`);
  if (s.filter === "render") {
    lines.push(`fg ${planeValues(s.fg, 0).join(",")}`, `bg ${planeValues(s.bg, 255).join(",")}`);
  }
  lines.push(`seed ${s.seed}`);
  return `${lines.join("\n")}\n`;
}

// --- the WebAssembly module ----------------------------------------------

// The smallest module with a vector instruction: whether the engine has SIMD.
const kSimdProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 15, 11,
]);
export const hasSimd = () => WebAssembly.validate(kSimdProbe);

export const kOutOfMemory = -108;

// Loads orvel.wasm (orvel-scalar.wasm where the engine lacks SIMD) from a
// folder URL, or from the bytes given.
export async function loadModule(base, bytes) {
  const simd = hasSimd();
  const name = simd ? "orvel.wasm" : "orvel-scalar.wasm";
  const code = bytes ?? (await (await fetch(new URL(name, base))).arrayBuffer());
  const { instance } = await WebAssembly.instantiate(code, {
    env: { emscripten_notify_memory_growth() {} },
    // Called only where the C++ runtime gives up (an allocation that failed
    // outside the module): the call throws, and the instance is spent.
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new WebAssembly.RuntimeError(`the module stopped (${code})`);
      },
    },
  });
  const e = instance.exports;
  e._initialize();
  const names = new Uint8Array(e.memory.buffer, e.OrvelRampNames());
  const ramps = new TextDecoder().decode(names.subarray(0, names.indexOf(0))).trim().split("\n");
  return { exports: e, simd, name, ramps };
}

const pack = (v) => (v[0] | (v[1] << 8) | (v[2] << 16) | (v[3] << 24)) >>> 0;

// Runs the module over a new picture: answers { at (where its RGBA rows
// go), result, ms (the module's run alone) }, the picture left in the
// module's planes. For the difference filter, input is the picture's RGBA
// bytes (width × height × 4).
export function run(module, s, input) {
  const e = module.exports;
  const planes = s.filter === "difference" || s.mode === "rgb" ? 3 : 1;
  const at = e.OrvelPicture(s.width, s.height, planes);
  if (at === 0) return { at, result: kOutOfMemory, ms: 0 };
  if (s.filter === "difference") {
    new Uint8Array(e.memory.buffer, at, s.width * s.height * 4).set(input);
    e.OrvelTakeInput();
  }
  const begin = performance.now();
  const result = e.OrvelRun(
    s.filter === "difference" ? 1 : 0,
    s.seed,
    s.style === "centred" ? 1 : 0,
    pack(planeValues(s.fg, 0)),
    pack(planeValues(s.bg, 255)),
    s.scale,
    module.ramps.indexOf(s.gradient),
  );
  return { at, result, ms: performance.now() - begin };
}

// Draws a picture: answers { rgba (a view into the module's memory, valid
// until the next call), result, ms (the module's run alone) }; input as for
// run.
export function draw(module, s, input) {
  const { at, result, ms } = run(module, s, input);
  if (result !== 0) return { result, ms };
  const e = module.exports;
  e.OrvelPutOutput(s.filter === "difference" ? 1 : 0);
  return { rgba: new Uint8ClampedArray(e.memory.buffer, at, s.width * s.height * 4), result, ms };
}

// --- the recipe in a PNG -------------------------------------------------

const kCrcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = kCrcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The keyword orvel reads its recipe from.
export const kRecipeKeyword = "orvel recipe";

// A PNG file's bytes with an uncompressed international text chunk (UTF-8)
// holding the recipe, placed right after the header chunk.
export function withRecipe(png, recipe) {
  const encoder = new TextEncoder();
  const body = [...encoder.encode(kRecipeKeyword), 0, 0, 0, 0, 0, ...encoder.encode(recipe)];
  const chunk = new Uint8Array(12 + body.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, body.length);
  chunk.set(encoder.encode("iTXt"), 4);
  chunk.set(body, 8);
  view.setUint32(8 + body.length, crc32(chunk.subarray(4, 8 + body.length)));
  const headerEnd = 8 + 25; // signature, IHDR
  const out = new Uint8Array(png.length + chunk.length);
  out.set(png.subarray(0, headerEnd));
  out.set(chunk, headerEnd);
  out.set(png.subarray(headerEnd), headerEnd + chunk.length);
  return out;
}
