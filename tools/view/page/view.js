// The page of korvatel view: the solid from the server's meshes, drawn
// with three.js, and the controls that send parameters and bounds back.
// Every URL is relative: the page lives under its token.
import * as THREE from 'three';
import { OrbitControls } from './OrbitControls.js';

const SURFACE = 0xd9a35f;   // the solid
const CUT = 0x3a68c4;       // faces where the box or the section plane cuts it, as render shows them
const STALE = 0x9aa1a9;     // a mesh kept under errors
const BACKGROUND = 0xeef1f4;

const $ = (id) => document.getElementById(id);

// What automation (the browser test, the latency measurement) reads:
// frames counts the pictures drawn on the canvas, so a test waits on a
// redraw rather than on the clock.
const kvView = { state: null, shown: [], errors: [], frames: 0, refused: 0 };
window.kvView = kvView;

// ---------- the scene

const viewport = $('viewport');
const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio);
renderer.localClippingEnabled = true;
viewport.appendChild(renderer.domElement);

const scene = new THREE.Scene();
scene.background = new THREE.Color(BACKGROUND);
const camera = new THREE.PerspectiveCamera(35, 1, 0.01, 1000);
camera.up.set(0, 0, 1);
scene.add(camera);
scene.add(new THREE.HemisphereLight(0xffffff, 0x8a8f96, 1.4));
const headlight = new THREE.DirectionalLight(0xffffff, 1.8);
headlight.position.set(0.4, 0.6, 1);
camera.add(headlight);

const controls = new OrbitControls(camera, renderer.domElement);
controls.enableDamping = false;
controls.addEventListener('change', requestRender);

const section = new THREE.Plane(new THREE.Vector3(-1, 0, 0), 0);
const clipping = [];
const materials = {
  surface: new THREE.MeshStandardMaterial({ color: SURFACE, roughness: 0.55, metalness: 0.05,
    side: THREE.FrontSide, clippingPlanes: clipping }),
  // Both sides: a section shows the back of a cap from inside the solid.
  cap: new THREE.MeshStandardMaterial({ color: CUT, roughness: 0.7, flatShading: true, side: THREE.DoubleSide,
    clippingPlanes: clipping }),
  // Through a section the inside of the closed surface shows: in the cut colour.
  inside: new THREE.MeshBasicMaterial({ color: CUT, side: THREE.BackSide, clippingPlanes: clipping }),
};

const solid = new THREE.Group();
scene.add(solid);
let helpers = new THREE.Group();
scene.add(helpers);

// The places a mesh's warning names where pieces of the solid fall between
// the grid points: a red dot at each, over the mesh that lacks them.
const MISSED_COLOUR = 0xd62828;
const missedMarks = new THREE.Group();
scene.add(missedMarks);
let missedText = null;
function markMissed(warnings, box) {
  if (warnings === missedText) return;
  missedText = warnings;
  for (const child of missedMarks.children) child.geometry.dispose();
  missedMarks.clear();
  const line = (warnings || '').split('\n').find((l) => l.includes('misses pieces of the solid'));
  kvView.missed = [];
  if (!line || !box) return;
  const places = line.slice(line.indexOf(' at ('), line.indexOf('):') + 1);
  const radius = Math.hypot(box[3] - box[0], box[4] - box[1], box[5] - box[2]) / 120;
  const material = new THREE.MeshBasicMaterial({ color: MISSED_COLOUR, depthTest: false });
  for (const m of places.matchAll(/\(([-0-9.e+]+), ([-0-9.e+]+), ([-0-9.e+]+)\)/g)) {
    const mark = new THREE.Mesh(new THREE.SphereGeometry(radius, 16, 12), material);
    mark.position.set(Number(m[1]), Number(m[2]), Number(m[3]));
    mark.renderOrder = 1;
    missedMarks.add(mark);
    kvView.missed.push([Number(m[1]), Number(m[2]), Number(m[3])]);
  }
  requestRender();
}

let renderPending = false;
function requestRender() {
  if (renderPending) return;
  renderPending = true;
  requestAnimationFrame(() => {
    renderPending = false;
    draw();
  });
}

function draw() {
  renderer.render(scene, camera);
  kvView.frames++;
}

function resize() {
  const w = viewport.clientWidth, h = viewport.clientHeight;
  renderer.setSize(w, h, false);
  camera.aspect = w / Math.max(h, 1);
  camera.updateProjectionMatrix();
  requestRender();
}
window.addEventListener('resize', resize);

// ---------- bounds, camera, grid

let bounds = null;  // [x0, y0, z0, x1, y1, z1] of the shown mesh
let solidBox = null;  // the box of the shown mesh's vertices, or null when it has none

function boxOf(b) {
  return new THREE.Box3(new THREE.Vector3(b[0], b[1], b[2]), new THREE.Vector3(b[3], b[4], b[5]));
}

function buildHelpers(b) {
  scene.remove(helpers);
  helpers = new THREE.Group();
  const box = boxOf(b), size = box.getSize(new THREE.Vector3()), centre = box.getCenter(new THREE.Vector3());
  const extent = Math.max(size.x, size.y) * 1.6;
  const step = Math.pow(10, Math.floor(Math.log10(extent / 4)));
  const cells = Math.max(2, Math.ceil(extent / step));
  const grid = new THREE.GridHelper(cells * step, cells, 0x9aa3ad, 0xc9cfd6);
  grid.rotation.x = Math.PI / 2;
  grid.position.set(Math.round(centre.x / step) * step, Math.round(centre.y / step) * step, b[2]);
  helpers.add(grid);
  const axes = new THREE.AxesHelper(Math.max(size.x, size.y, size.z) * 0.6);
  axes.position.set(0, 0, b[2]);
  helpers.add(axes);
  helpers.add(new THREE.Box3Helper(box, 0xb8c0c9));
  helpers.visible = $('grid').checked;
  scene.add(helpers);
}

// Camera directions as render takes them: degrees about z from +x, and
// above the x-y plane; the camera fits the solid (the box where it has
// nothing to show).
function lookFrom(azimuth, elevation) {
  if (!bounds) return;
  const box = solidBox || boxOf(bounds), centre = box.getCenter(new THREE.Vector3());
  const radius = box.getSize(new THREE.Vector3()).length() / 2;
  const distance = radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2)) * 1.05;
  const a = THREE.MathUtils.degToRad(azimuth), e = THREE.MathUtils.degToRad(Math.max(-89.9, Math.min(89.9, elevation)));
  camera.position.set(centre.x + distance * Math.cos(e) * Math.cos(a), centre.y + distance * Math.cos(e) * Math.sin(a),
    centre.z + distance * Math.sin(e));
  camera.near = distance / 100;
  camera.far = distance * 10;
  camera.updateProjectionMatrix();
  controls.target.copy(centre);
  controls.update();
  requestRender();
}

// The direction the camera looks from now, as lookFrom takes it.
function currentView() {
  const d = camera.position.clone().sub(controls.target);
  const r = Math.max(d.length(), 1e-300);
  return [THREE.MathUtils.radToDeg(Math.atan2(d.y, d.x)), THREE.MathUtils.radToDeg(Math.asin(d.z / r))];
}

const VIEWS = { front: () => [-90, 0], top: () => [-90, 90], side: () => [0, 0],
  iso: () => kvView.state ? kvView.state.view : [30, 25] };

// How the camera frames the solid, for automation: where it looks, the
// solid's centre, and the largest extent of the solid's box on the canvas
// (1: the canvas's edge).
kvView.framing = () => {
  const box = solidBox || (bounds && boxOf(bounds));
  if (!box) return null;
  let extent = 0;
  for (let i = 0; i < 8; i++) {
    const p = new THREE.Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
      i & 4 ? box.max.z : box.min.z).project(camera);
    extent = Math.max(extent, Math.abs(p.x), Math.abs(p.y));
  }
  return { target: controls.target.toArray(), centre: box.getCenter(new THREE.Vector3()).toArray(), extent };
};
for (const button of document.querySelectorAll('[data-view]'))
  button.addEventListener('click', () => lookFrom(...VIEWS[button.dataset.view]()));

$('wireframe').addEventListener('change', () => {
  materials.surface.wireframe = materials.cap.wireframe = $('wireframe').checked;
  materials.inside.visible = !$('wireframe').checked;
  requestRender();
});
$('grid').addEventListener('change', () => { helpers.visible = $('grid').checked; requestRender(); });

// ---------- the section plane

const AXES = { x: 0, y: 1, z: 2 };
function updateSection() {
  const axis = $('section-axis').value;
  $('section-at').disabled = !axis;
  clipping.length = 0;
  if (axis && bounds) {
    const i = AXES[axis], t = $('section-at').value / 1000;
    const at = bounds[i] + t * (bounds[i + 3] - bounds[i]);
    const flip = $('section-flip').checked ? -1 : 1;
    const normal = new THREE.Vector3();
    normal.setComponent(i, -flip);
    section.set(normal, flip * at);
    clipping.push(section);
    $('section-value').textContent = `${axis} ${flip > 0 ? '<' : '>'} ${at.toPrecision(4)}`;
  } else {
    $('section-value').textContent = '';
  }
  requestRender();
}
for (const id of ['section-axis', 'section-at', 'section-flip']) $(id).addEventListener('input', updateSection);

// ---------- meshes

// The server's block: "KVM1", u32 vertices, u32 triangles, f32 positions,
// u32 indices, little-endian.
function parseMesh(buffer) {
  const head = new DataView(buffer, 0, 12);
  const magic = String.fromCharCode(...new Uint8Array(buffer, 0, 4));
  if (magic !== 'KVM1') throw new Error('not a mesh');
  const vertices = head.getUint32(4, true), triangles = head.getUint32(8, true);
  const positions = new Float32Array(buffer, 12, 3 * vertices);
  const indices = new Uint32Array(buffer, 12 + 12 * vertices, 3 * triangles);
  return { positions, indices };
}

// Triangles lying in one face of the box are the caps where the box cuts
// the solid: drawn apart, in the cut colour.
function splitCaps(positions, indices, b) {
  const size = Math.max(b[3] - b[0], b[4] - b[1], b[5] - b[2]);
  const eps = size * 1e-5;
  const plane = (v) => {
    let code = 0;
    for (let i = 0; i < 3; i++) {
      const p = positions[3 * v + i];
      if (Math.abs(p - b[i]) <= eps) code |= 1 << (2 * i);
      if (Math.abs(p - b[i + 3]) <= eps) code |= 2 << (2 * i);
    }
    return code;
  };
  const codes = new Uint8Array(positions.length / 3);
  for (let v = 0; v < codes.length; v++) codes[v] = plane(v);
  const surface = [], caps = [];
  for (let t = 0; t < indices.length; t += 3) {
    const common = codes[indices[t]] & codes[indices[t + 1]] & codes[indices[t + 2]];
    (common ? caps : surface).push(indices[t], indices[t + 1], indices[t + 2]);
  }
  return { surface: new Uint32Array(surface), caps: new Uint32Array(caps) };
}

// Triangles that meet at more than this many degrees shade apart: an edge
// sharper than that looks as sharp as render draws it, while a curved
// surface, whose triangles meet at small angles, stays smooth.
const CREASE_DEGREES = 30;

// The surface as separate triangles with their corners' normals: each
// corner takes the mean (by area) of the normals of the triangles around
// its vertex that lie within CREASE_DEGREES of its own triangle.
function creasedGeometry(positions, indices) {
  const triangles = indices.length / 3, vertices = positions.length / 3;
  const face = new Float64Array(3 * triangles);  // twice the area along the normal
  const length = new Float64Array(triangles);
  const p = (v, i) => positions[3 * v + i];
  for (let t = 0; t < triangles; t++) {
    const [a, b, c] = [indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]];
    const u = [p(b, 0) - p(a, 0), p(b, 1) - p(a, 1), p(b, 2) - p(a, 2)];
    const w = [p(c, 0) - p(a, 0), p(c, 1) - p(a, 1), p(c, 2) - p(a, 2)];
    face[3 * t] = u[1] * w[2] - u[2] * w[1];
    face[3 * t + 1] = u[2] * w[0] - u[0] * w[2];
    face[3 * t + 2] = u[0] * w[1] - u[1] * w[0];
    length[t] = Math.hypot(face[3 * t], face[3 * t + 1], face[3 * t + 2]);
  }
  // The triangles around each vertex, in one list.
  const first = new Uint32Array(vertices + 1);
  for (const v of indices) first[v + 1]++;
  for (let v = 0; v < vertices; v++) first[v + 1] += first[v];
  const around = new Uint32Array(indices.length), filled = first.slice(0, vertices);
  for (let i = 0; i < indices.length; i++) around[filled[indices[i]]++] = (i / 3) | 0;
  const cos = Math.cos(THREE.MathUtils.degToRad(CREASE_DEGREES));
  const out = new Float32Array(9 * triangles), normals = new Float32Array(9 * triangles);
  for (let t = 0; t < triangles; t++) {
    const l = length[t] || 1;
    for (let k = 0; k < 3; k++) {
      const v = indices[3 * t + k];
      let x = 0, y = 0, z = 0;
      for (let j = first[v]; j < first[v + 1]; j++) {
        const s = around[j];
        const dot = (face[3 * s] * face[3 * t] + face[3 * s + 1] * face[3 * t + 1] + face[3 * s + 2] * face[3 * t + 2]) / l;
        if (s !== t && dot < cos * length[s]) continue;
        x += face[3 * s];
        y += face[3 * s + 1];
        z += face[3 * s + 2];
      }
      const n = Math.hypot(x, y, z) || 1;
      const at = 9 * t + 3 * k;
      for (let i = 0; i < 3; i++) out[at + i] = positions[3 * v + i];
      normals[at] = x / n;
      normals[at + 1] = y / n;
      normals[at + 2] = z / n;
    }
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(out, 3));
  geometry.setAttribute('normal', new THREE.BufferAttribute(normals, 3));
  return geometry;
}

function showMesh(buffer, info) {
  const { positions, indices } = parseMesh(buffer);
  const b = info.bounds;
  const parts = splitCaps(positions, indices, b);
  const position = new THREE.BufferAttribute(positions, 3);
  const surface = creasedGeometry(positions, parts.surface);
  const caps = new THREE.BufferGeometry();
  caps.setAttribute('position', position);
  caps.setIndex(new THREE.BufferAttribute(parts.caps, 1));
  for (const child of solid.children) child.geometry.dispose();
  solid.clear();
  solid.add(new THREE.Mesh(surface, materials.surface));
  solid.add(new THREE.Mesh(surface, materials.inside));
  solid.add(new THREE.Mesh(caps, materials.cap));
  const first = bounds === null;
  const boundsChanged = !bounds || bounds.some((v, i) => v !== b[i]);
  bounds = b.slice();
  solidBox = positions.length ? new THREE.Box3().setFromArray(positions) : null;
  if (boundsChanged) buildHelpers(bounds);
  // A box found or typed anew: the camera fits the solid again, from where
  // it looks.
  if (first) lookFrom(...VIEWS.iso());
  else if (boundsChanged) lookFrom(...currentView());
  updateSection();
  shownMesh = info;
  greyIfStale();
  // Recorded once the picture is on the canvas.
  requestAnimationFrame(() => {
    draw();
    kvView.shown.push({ id: info.id, generation: info.generation, stage: info.stage,
      resolution: info.resolution, triangles: info.triangles, at: Date.now() });
  });
}

let shownMesh = null;
let fetching = null;
async function fetchMesh(wanted) {
  if (fetching === wanted.id) return;
  fetching = wanted.id;
  try {
    const response = await fetch('mesh', { cache: 'no-store' });
    if (!response.ok) return;
    const info = JSON.parse(response.headers.get('X-Mesh'));
    const buffer = await response.arrayBuffer();
    if (!shownMesh || info.id > shownMesh.id) showMesh(buffer, info);
  } finally {
    fetching = null;
    const latest = kvView.state.mesh;
    if (latest.id && (!shownMesh || latest.id > shownMesh.id)) fetchMesh(latest);
  }
}

// Only a change recompiles the shaders, which takes long in a software
// renderer.
let shownStale = false;
function greyIfStale() {
  const s = kvView.state;
  const stale = Boolean(s && (s.phase === 'errors' || s.phase === 'failed'));
  if (stale === shownStale) return;
  shownStale = stale;
  materials.surface.color.setHex(stale ? STALE : SURFACE);
  materials.cap.color.setHex(stale ? STALE : CUT);
  materials.inside.color.setHex(stale ? STALE : CUT);
  for (const m of Object.values(materials)) {
    m.transparent = stale;
    m.opacity = stale ? 0.45 : 1;
    m.needsUpdate = true;
  }
  requestRender();
}

// ---------- status

const PHASES = { starting: 'starting', checking: 'checking the model', errors: 'the model has errors',
  failed: 'the mesh failed', ready: 'up to date' };

// The phases of a mesh as the mesh command names them, in order, with the
// per cent of the bar each takes (a rough mean: where the time goes
// differs from model to model). A phase without a count fills its share at
// once.
const MESH_PHASES = [['proving', 5], ['sampling', 43], ['searching', 2], ['vertices', 20], ['surface', 5], ['writing', 25]];

function seconds(s) { return `${s.toFixed(s < 10 ? 2 : 1)} s`; }

// The status line and the bar's fraction for a state.
function progressOf(s) {
  let text = PHASES[s.phase] || s.phase, fraction = 0;
  if (s.phase === 'meshing') {
    text = `${s.stage} mesh, resolution ${s.resolution}`;
    const { label, percent } = s.progress;
    if (label) text += `: ${label}${percent >= 0 ? ` ${percent}%` : ''}`;
    let before = 0;
    for (const [name, share] of MESH_PHASES) {
      if (name === label) {
        fraction = (before + (percent >= 0 ? share * percent / 100 : share)) / 100;
        break;
      }
      before += share;
    }
  }
  return { text, fraction };
}
kvView.progressOf = progressOf;

// A mesh with nothing in it: its report stands over the empty viewport.
const emptyMesh = (s) => s.mesh.id > 0 && s.mesh.triangles === 0 && s.phase !== 'errors' && s.phase !== 'failed';

// Hidden by the user until shown again.
let warningsHidden = false;
for (const [id, hidden] of [['warnings-hide', true], ['warnings-show', false]])
  $(id).addEventListener('click', () => {
    warningsHidden = hidden;
    if (kvView.state) showStatus(kvView.state);
  });

function showStatus(s) {
  const progress = progressOf(s);
  $('phase').textContent = progress.text;
  $('progress').hidden = s.phase !== 'meshing' && s.phase !== 'checking';
  $('progress-bar').style.width = `${Math.round(100 * progress.fraction)}%`;
  const m = s.mesh;
  $('summary').textContent = m.id ? `${m.stage} mesh, resolution ${m.resolution}: ` +
    `${m.triangles.toLocaleString('en')} triangles, ${m.vertices.toLocaleString('en')} vertices in ${seconds(m.seconds)}` +
    (m.generation !== s.generation ? ' (an older version of the model)' : '') : '';
  const problems = $('problems');
  if (s.phase === 'errors') {
    $('problems-title').textContent = 'Compile errors';
    $('problems-text').textContent = s.errors_text;
  } else if (s.phase === 'failed') {
    $('problems-title').textContent = 'The mesh failed';
    $('problems-text').textContent = s.failure;
  }
  problems.hidden = s.phase !== 'errors' && s.phase !== 'failed';
  problems.classList.toggle('failure', s.phase === 'failed');
  // What the mesh command said of the mesh shown: under the picture, or in
  // its place when it is empty.
  const empty = emptyMesh(s);
  const warned = Boolean(m.warnings) && !empty && problems.hidden;
  $('warnings').hidden = !warned || warningsHidden;
  $('warnings-show').hidden = !warned || !warningsHidden;
  $('warnings-text').textContent = m.warnings || '';
  $('notice').hidden = !empty;
  $('notice-text').textContent = m.warnings ||
    'The body is positive nowhere in the box, or everywhere (korvatel eval shows its values).';
  $('model').textContent = `${s.model}${s.library ? ` (library ${s.library})` : ''}: ${s.object}`;
  markMissed(m.warnings || '', bounds);
}

// ---------- parameters

// Per parameter: the slider's span (lo, hi) and step, fixed where the
// model's annotation gives a range, else centred on the value.
const ranges = [];
let sendTimer = null;

function rangeOf(value, info) {
  if (info && info.min !== undefined) return { lo: info.min, hi: info.max, step: info.step ?? (info.max - info.min) / 1000, fixed: true };
  const half = Math.max(1, Math.abs(value));
  return { lo: value - half, hi: value + half, step: info?.step ?? half / 500, fixed: false };
}

// A field's value, or null when it holds no number: refused in place.
function fieldValue(input) {
  const text = input.value.trim();
  const v = Number(text);
  return text === '' || !Number.isFinite(v) ? null : v;
}

function markField(input, ok) {
  input.classList.toggle('invalid', !ok);
  input.setAttribute('aria-invalid', ok ? 'false' : 'true');
}

// Every parameter's value, or null while a field holds no number.
function paramValues() {
  const values = [...document.querySelectorAll('.param input[type=number]')].map(fieldValue);
  return values.includes(null) ? null : values;
}

function setSlider(row, value) {
  const r = ranges[row.dataset.index];
  const slider = row.querySelector('input[type=range]');
  slider.min = r.lo;
  slider.max = r.hi;
  slider.step = r.step;
  slider.value = value;
  const info = row.info;
  row.querySelector('.range-text').textContent = `${fmt(r.lo)} to ${fmt(r.hi)}` +
    (info?.step !== undefined ? ` step ${fmt(info.step)}` : '') + (info?.description ? `: ${info.description}` : '');
}

function fmt(v) { return Number(v.toPrecision(6)).toString(); }

function buildParams(s) {
  const box = $('params');
  const count = Math.max(0, s.a_size);
  const key = JSON.stringify([count, s.parameters || []]);
  if (box.dataset.key === key) return;
  box.dataset.key = key;
  box.textContent = '';
  ranges.length = 0;
  const named = new Map((s.parameters || []).map((p) => [p.index - 1, p]));
  for (let i = 0; i < count; i++) {
    const info = named.get(i);
    const value = s.params[i] ?? info?.default ?? 0;
    const label = info ? info.name : `a[${i + 1}]`;
    ranges.push(rangeOf(value, info));
    const row = document.createElement('div');
    row.className = 'param';
    row.dataset.index = i;
    row.info = info;
    row.innerHTML = '<span class="name"></span><input type="number"><input type="range">' +
      '<button type="button" title="widen the slider\'s span">↔</button><span class="range-text"></span>';
    row.querySelector('.name').textContent = label;
    if (info) row.title = `a[${i + 1}]${info.description ? `: ${info.description}` : ''}`;
    const number = row.querySelector('input[type=number]'), slider = row.querySelector('input[type=range]');
    number.step = info?.step ?? 'any';
    number.value = value;
    number.setAttribute('aria-label', label);
    slider.setAttribute('aria-label', `${label} slider`);
    setSlider(row, value);
    slider.addEventListener('input', () => {
      number.value = slider.value;
      markField(number, true);
      scheduleSend();
    });
    // An empty or malformed field is refused where it is, and nothing is sent.
    number.addEventListener('input', () => markField(number, fieldValue(number) !== null));
    number.addEventListener('change', () => {
      const v = fieldValue(number);
      markField(number, v !== null);
      showParamsError();
      if (v === null) {
        kvView.refused++;
        return;
      }
      if (!ranges[i].fixed) ranges[i] = rangeOf(v, info);
      setSlider(row, v);
      scheduleSend();
    });
    const widen = row.querySelector('button');
    widen.hidden = ranges[i].fixed;
    widen.addEventListener('click', () => {
      const r = ranges[i], half = r.hi - r.lo;
      ranges[i] = { ...r, lo: r.lo - half / 2, hi: r.hi + half / 2, step: r.step * 2 };
      setSlider(row, fieldValue(number) ?? slider.value);
    });
    box.appendChild(row);
  }
  $('params-note').hidden = count === 0;
  if (count === 0) box.textContent = s.a_size === 0 ? 'The body has no parameters.' : '';
}

function showParamsError() {
  $('params-error').textContent = paramValues() === null ? 'A parameter needs a number; nothing is sent until it has one.' : '';
}

// ---------- bounds

const boundInputs = [];
// While the box is found for each build (--bounds auto), the fields show
// the box found; a field changed by hand gives the box from then on.
let boundsEdited = false;
function buildBounds(s) {
  if (boundInputs.length) return;
  const box = $('bounds');
  box.innerHTML = '<span></span><span class="head">from</span><span class="head">to</span>';
  for (const [i, axis] of ['x', 'y', 'z'].entries()) {
    box.insertAdjacentHTML('beforeend', `<span>${axis}</span>`);
    for (const j of [i, i + 3]) {
      const input = document.createElement('input');
      input.type = 'number';
      input.step = 'any';
      input.setAttribute('aria-label', `${axis} ${j < 3 ? 'from' : 'to'}`);
      input.addEventListener('change', () => {
        boundsEdited = true;
        scheduleSend();
      });
      boundInputs[j] = input;
      box.appendChild(input);
    }
  }
  showBounds(s);
}

// A box in short form: each side with as many decimals as a hundredth of
// its length needs, lower bounds rounded down and upper ones up, so that
// the short box still holds the solid when a field is changed and all six
// are sent.
function shortBounds(b) {
  const out = [];
  for (let i = 0; i < 3; i++) {
    const extent = b[i + 3] - b[i];
    const decimals = Math.max(0, Math.min(15, Math.ceil(-Math.log10(extent / 100))));
    const scale = 10 ** decimals;
    out[i] = Number((Math.floor(b[i] * scale) / scale).toFixed(decimals));
    out[i + 3] = Number((Math.ceil(b[i + 3] * scale) / scale).toFixed(decimals));
    if (!(out[i] < out[i + 3])) [out[i], out[i + 3]] = [b[i], b[i + 3]];
  }
  return out;
}
kvView.shortBounds = shortBounds;

// The fields from the state: the box given, or the one found (empty until
// the first mesh has found it).
function showBounds(s) {
  if (!boundInputs.length || boundsEdited) return;
  const found = !s.bounds_auto || s.mesh.id > 0;
  const short = shortBounds(s.bounds);
  for (let j = 0; j < 6; j++) {
    boundInputs[j].value = found ? short[j] : '';
    boundInputs[j].placeholder = s.bounds_auto ? 'auto' : '';
  }
  $('bounds-auto').hidden = !s.bounds_auto;
}

function scheduleSend() {
  clearTimeout(sendTimer);
  sendTimer = setTimeout(sendSettings, 120);
}

async function sendSettings() {
  const automatic = kvView.state && kvView.state.bounds_auto && !boundsEdited;
  const b = boundInputs.map(fieldValue);
  const ok = automatic || (!b.includes(null) && b[0] < b[3] && b[1] < b[4] && b[2] < b[5]);
  for (const input of boundInputs) markField(input, automatic || fieldValue(input) !== null);
  $('bounds-error').textContent = ok ? '' : 'Each lower bound must be below its upper bound.';
  if (!ok) return;
  // Only the body's parameters, once the page knows them: until then the
  // server keeps the values it has.
  const fields = { bounds: automatic ? 'auto' : b.join(',') };
  const values = paramValues();
  showParamsError();
  if (values === null) {
    kvView.refused++;
    return;
  }
  if (kvView.state && kvView.state.a_size >= 0) fields.params = values.join(',');
  const query = new URLSearchParams(fields);
  const response = await fetch(`settings?${query}`, { method: 'POST' });
  if (!response.ok) $('bounds-error').textContent = await response.text();
}

// ---------- download

// The server makes one download at a time: the button waits while one
// runs, from this page or another.
let downloadRunning = false;
function showDownloadButton() {
  $('download').disabled = downloadRunning || Boolean(kvView.state && kvView.state.downloading);
}

async function download(format, resolution) {
  const status = $('download-status');
  status.textContent = `meshing at resolution ${resolution}…`;
  const started = performance.now();
  const response = await fetch(`download?${new URLSearchParams({ format, resolution })}`);
  if (!response.ok) {
    status.textContent = await response.text();
    return;
  }
  const blob = await response.blob();
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = `${kvView.state.object}.${format}`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  status.textContent = `${link.download}: ${(blob.size / 1024).toFixed(0)} KiB in ${seconds((performance.now() - started) / 1000)}`;
  const warnings = response.headers.get('X-Warnings');
  if (warnings) status.textContent += `\n${JSON.parse(warnings)}`;
}

$('download').addEventListener('click', async () => {
  downloadRunning = true;
  showDownloadButton();
  try {
    await download($('download-format').value, $('download-resolution').value);
  } finally {
    downloadRunning = false;
    showDownloadButton();
  }
});

// ---------- the picture and the point under the pointer

$('save-picture').addEventListener('click', () => {
  draw();
  renderer.domElement.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${kvView.state ? kvView.state.object : 'view'}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }, 'image/png');
});

// A click (not a drag of the orbit) on the solid shows the point's
// coordinates; where a section is on, only the part it keeps counts.
const raycaster = new THREE.Raycaster();
const marker = new THREE.Mesh(new THREE.SphereGeometry(1, 12, 8), new THREE.MeshBasicMaterial({ color: 0x1d2430 }));
marker.visible = false;
scene.add(marker);
let pressed = null;
renderer.domElement.addEventListener('pointerdown', (e) => { pressed = [e.clientX, e.clientY]; });
renderer.domElement.addEventListener('pointerup', (e) => {
  if (!pressed || Math.hypot(e.clientX - pressed[0], e.clientY - pressed[1]) > 4) return;
  const rect = renderer.domElement.getBoundingClientRect();
  const at = new THREE.Vector2(((e.clientX - rect.left) / rect.width) * 2 - 1, -((e.clientY - rect.top) / rect.height) * 2 + 1);
  raycaster.setFromCamera(at, camera);
  const hit = raycaster.intersectObjects(solid.children.filter((m) => m.material !== materials.inside))
    .find((h) => !clipping.length || section.distanceToPoint(h.point) >= 0);
  marker.visible = Boolean(hit);
  if (hit) {
    marker.position.copy(hit.point);
    marker.scale.setScalar((solidBox || boxOf(bounds)).getSize(new THREE.Vector3()).length() / 150);
  }
  const p = hit ? hit.point : null;
  $('pick').textContent = p ? `x ${fmt(p.x)}, y ${fmt(p.y)}, z ${fmt(p.z)}` : 'no solid under the pointer';
  kvView.picked = p ? p.toArray() : null;
  requestRender();
});

// ---------- the server's pushes

function onState(s) {
  kvView.state = s;
  kvView.errors = s.errors;
  showStatus(s);
  buildParams(s);
  buildBounds(s);
  showBounds(s);
  if (s.mesh.id && (!shownMesh || s.mesh.id > shownMesh.id)) fetchMesh(s.mesh);
  else greyIfStale();
  $('download-resolution').value ||= s.resolutions.fine;
  showDownloadButton();
}

function connect() {
  const events = new EventSource('events');
  events.onmessage = (e) => onState(JSON.parse(e.data));
  events.onerror = () => { $('phase').textContent = 'no connection to korvatel view (stopped?)'; };
}

// A picture of the canvas for automation: the share of pixels that differ
// from the background, and a coarse signature to compare pictures by.
// Where a point of the scene shows on the page (client pixels), and the
// colour of the canvas there, for automation.
kvView.screenOf = (point) => {
  const p = new THREE.Vector3(...point).project(camera), rect = renderer.domElement.getBoundingClientRect();
  return [rect.left + (p.x + 1) / 2 * rect.width, rect.top + (1 - p.y) / 2 * rect.height];
};
kvView.colourAt = (point) => {
  draw();
  const source = renderer.domElement, rect = source.getBoundingClientRect();
  const [x, y] = kvView.screenOf(point);
  const canvas = document.createElement('canvas');
  canvas.width = source.width;
  canvas.height = source.height;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(source, 0, 0);
  const scale = source.width / rect.width;
  const d = context.getImageData(Math.round((x - rect.left) * scale), Math.round((y - rect.top) * scale), 1, 1).data;
  return [d[0], d[1], d[2]];
};

kvView.sample = () => {
  draw();
  const source = renderer.domElement;
  const w = 64, h = 64;
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(source, 0, 0, w, h);
  const data = context.getImageData(0, 0, w, h).data;
  const bg = new THREE.Color(BACKGROUND);
  const [r, g, b] = [bg.r, bg.g, bg.b].map((c) => Math.round(255 * c));
  let differ = 0, blue = 0;
  const signature = [];
  for (let i = 0; i < data.length; i += 4) {
    const d = Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b);
    if (d > 24) differ++;
    if (data[i + 2] > data[i] + 40) blue++;
    signature.push((data[i] + data[i + 1] + data[i + 2]) / 3 | 0);
  }
  return { differ: differ / (w * h), blue: blue / (w * h), signature };
};

resize();
connect();
