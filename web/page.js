// The page: controls to settings, settings to the URL, the command and the
// canvas; every change redraws at once (one draw per frame at most).
import {
  commandOf,
  draw,
  greyOf,
  kMaxSeed,
  kMaxSide,
  kOutOfMemory,
  loadModule,
  parseQuery,
  queryOf,
  recipeOf,
  withRecipe,
} from "./orvel.js";

const $ = (id) => document.getElementById(id);
const form = $("settings");
const canvas = $("canvas");
const status = $("status");

let module = null;
let settings = null;
let input = null; // the difference filter's picture: { name, width, height, rgba }
let drawn = 0; // pictures drawn so far; tests wait on it (data-drawn)
let pending = false;
let notice = ""; // what was wrong with the URL, until the first change

function say(text, problem = false) {
  status.textContent = text;
  status.classList.toggle("problem", problem);
}

function freshSeed() {
  return crypto.getRandomValues(new Uint32Array(1))[0];
}

// --- controls and settings -----------------------------------------------

function showSettings(s) {
  form.elements.filter.value = s.filter;
  $("width").value = s.width;
  $("height").value = s.height;
  $("seed").value = String(s.seed);
  form.elements.style.value = s.style;
  $("mode").value = s.mode;
  $("fg").value = s.fg;
  $("bg").value = s.bg;
  $("scale").value = String(s.scale);
  $("gradient").value = s.gradient;
  const difference = s.filter === "difference";
  $("input-row").hidden = !difference;
  for (const id of ["size-row", "mode-row"]) $(id).hidden = difference;
  // A ramp colours the picture instead of the two colours.
  $("colour-row").hidden = difference || s.gradient !== "";
  $("grey-hint").hidden = s.mode !== "grey";
}

// The settings the controls hold; a value out of range is left as it was.
function readControls() {
  const s = { ...settings };
  s.filter = form.elements.filter.value;
  const side = (v, old) => (/^\d+$/.test(v) && Number(v) >= 1 && Number(v) <= kMaxSide ? Number(v) : old);
  s.width = side($("width").value, s.width);
  s.height = side($("height").value, s.height);
  const seed = $("seed").value.trim();
  s.seed = /^\d{1,10}$/.test(seed) && Number(seed) <= kMaxSeed ? Number(seed) : s.seed;
  s.style = form.elements.style.value;
  s.mode = $("mode").value;
  s.fg = $("fg").value;
  s.bg = $("bg").value;
  s.scale = Number($("scale").value);
  s.gradient = $("gradient").value;
  // A ramp makes a new canvas RGB, as the command does.
  if (s.gradient && !settings.gradient) s.mode = "rgb";
  // A grey picture takes a colour's first plane value, as the command does:
  // the pickers show that grey.
  if (s.mode === "grey") [s.fg, s.bg] = [greyOf(s.fg), greyOf(s.bg)];
  if (s.filter === "difference" && input) [s.width, s.height] = [input.width, input.height];
  return s;
}

// Shows new settings and draws them; settings that change nothing draw
// nothing unless the picture below them changed (force).
function apply(s, force = false) {
  if (!force && settings && JSON.stringify(s) === JSON.stringify(settings)) return;
  settings = s;
  showSettings(s);
  const inputName = input ? input.name : "picture.png";
  $("command").textContent = commandOf(s, inputName);
  const query = queryOf(s);
  history.replaceState(null, "", query);
  $("link").href = query;
  scheduleDraw();
}

function scheduleDraw() {
  if (pending) return;
  pending = true;
  requestAnimationFrame(() => {
    pending = false;
    paint();
  });
}

// --- drawing ----------------------------------------------------------------

function paint() {
  if (!module) return;
  const s = settings;
  if (s.filter === "difference" && !input) {
    say("Open a picture, or drop one on the canvas, for the difference filter.");
    markDrawn();
    return;
  }
  let outcome;
  try {
    outcome = draw(module, s, input?.rgba);
  } catch (error) {
    // The instance is spent: take a fresh one for the next picture.
    say(`Not enough memory for ${s.width} × ${s.height} in this browser (${error.message}): choose a smaller size.`, true);
    module = null;
    loadModule(import.meta.url).then((fresh) => (module = fresh));
    markDrawn();
    return;
  }
  const { rgba, result, ms } = outcome;
  if (result !== 0) {
    const megabytes = Math.ceil((s.width * s.height * (s.filter === "difference" || s.mode === "rgb" ? 7 : 5)) / 2 ** 20);
    say(
      result === kOutOfMemory
        ? `Not enough memory for ${s.width} × ${s.height} in this browser (about ${megabytes} MB needed, at most 2 GB): choose a smaller size.`
        : `The filter failed (${result}).`,
      true,
    );
    markDrawn();
    return;
  }
  if (canvas.width !== s.width || canvas.height !== s.height) [canvas.width, canvas.height] = [s.width, s.height];
  canvas.getContext("2d").putImageData(new ImageData(rgba, s.width, s.height), 0, 0);
  canvas.setAttribute("aria-label", `Clouds, ${s.width} × ${s.height}, seed ${s.seed}, ${s.style} style`);
  const path = module.simd ? "" : " (this browser has no WebAssembly SIMD: the slower portable build draws)";
  const drawnText = `${s.width} × ${s.height} drawn in ${ms.toFixed(1)} ms${path}.`;
  say(notice ? `${notice}. ${drawnText}` : drawnText, notice !== "");
  markDrawn();
}

function markDrawn() {
  document.body.dataset.drawn = String(++drawn);
}

// --- the difference filter's picture ----------------------------------------

async function takePicture(file) {
  if (!file) return;
  try {
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    const scratch = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = scratch.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    input = { name: file.name.replace(/.*[\\/]/, ""), width: bitmap.width, height: bitmap.height, rgba };
    form.elements.filter.value = "difference";
    apply(readControls(), true);
  } catch {
    say(`${file.name} is not a picture this browser can read.`, true);
  }
}

// --- actions ------------------------------------------------------------------

async function download() {
  const blob = await new Promise((done) => canvas.toBlob(done, "image/png"));
  const png = withRecipe(new Uint8Array(await blob.arrayBuffer()), recipeOf(settings, input?.name));
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([png], { type: "image/png" }));
  link.download = settings.filter === "difference" ? `difference-${settings.seed}.png` : `clouds-${settings.seed}.png`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

async function copyCommand() {
  const text = $("command").textContent;
  try {
    await navigator.clipboard.writeText(text);
    say("The command is copied.");
  } catch {
    // No clipboard (an insecure origin): select it for the user to copy.
    getSelection().selectAllChildren($("command"));
    say("Press Ctrl+C to copy the selected command.");
  }
}

function newSeed() {
  apply({ ...readControls(), seed: freshSeed() });
}

function wire() {
  form.addEventListener("input", () => {
    notice = "";
    apply(readControls());
  });
  form.addEventListener("submit", (event) => event.preventDefault());
  $("new-seed").addEventListener("click", newSeed);
  $("copy").addEventListener("click", copyCommand);
  $("download").addEventListener("click", download);
  $("input").addEventListener("change", (event) => takePicture(event.target.files[0]));
  document.addEventListener("keydown", (event) => {
    const typing = event.target instanceof HTMLInputElement && !["radio", "color", "file"].includes(event.target.type);
    if ((event.key === "n" || event.key === "N") && !typing && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      newSeed();
    }
  });
  const stage = $("stage");
  stage.addEventListener("dragover", (event) => {
    event.preventDefault();
    stage.classList.add("dropping");
  });
  stage.addEventListener("dragleave", () => stage.classList.remove("dropping"));
  stage.addEventListener("drop", (event) => {
    event.preventDefault();
    stage.classList.remove("dropping");
    takePicture(event.dataTransfer.files[0]);
  });
}

async function start() {
  if (typeof WebAssembly !== "object") {
    say("This browser has no WebAssembly: the page cannot draw.", true);
    return;
  }
  try {
    module = await loadModule(import.meta.url);
  } catch (error) {
    say(`The module could not be loaded: ${error.message}`, true);
    markDrawn();
    return;
  }
  for (const name of module.ramps) $("gradient").add(new Option(name, name));
  const { settings: s, problems, seeded } = parseQuery(location.search, module.ramps);
  notice = problems.join("; ");
  if (!seeded) s.seed = freshSeed();
  wire();
  apply(s);
}

start();
