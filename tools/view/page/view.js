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

// What automation (the browser test, the latency measurement) reads.
const kvView = { state: null, shown: [], errors: [] };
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

let renderPending = false;
function requestRender() {
  if (renderPending) return;
  renderPending = true;
  requestAnimationFrame(() => {
    renderPending = false;
    renderer.render(scene, camera);
  });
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
// above the x-y plane.
function lookFrom(azimuth, elevation) {
  if (!bounds) return;
  const box = boxOf(bounds), centre = box.getCenter(new THREE.Vector3());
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

const VIEWS = { front: () => [-90, 0], top: () => [-90, 90], side: () => [0, 0],
  iso: () => kvView.state ? kvView.state.view : [30, 25] };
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

function showMesh(buffer, info) {
  const { positions, indices } = parseMesh(buffer);
  const b = info.bounds;
  const parts = splitCaps(positions, indices, b);
  const position = new THREE.BufferAttribute(positions, 3);
  const surface = new THREE.BufferGeometry();
  surface.setAttribute('position', position);
  surface.setIndex(new THREE.BufferAttribute(parts.surface, 1));
  surface.computeVertexNormals();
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
  if (boundsChanged) buildHelpers(bounds);
  if (first) lookFrom(...VIEWS.iso());
  updateSection();
  shownMesh = info;
  greyIfStale();
  // Recorded once the picture is on the canvas.
  requestAnimationFrame(() => {
    renderer.render(scene, camera);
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
const MESH_PHASES = [['proving', 5], ['sampling', 45], ['vertices', 20], ['surface', 5], ['writing', 25]];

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
}

// ---------- parameters

const ranges = [];  // per parameter: { centre, half }
let sendTimer = null;

function rangeOf(value) { return { centre: value, half: Math.max(1, Math.abs(value)) }; }

function paramValues() {
  return [...document.querySelectorAll('.param input[type=number]')].map((input) => Number(input.value));
}

function setSlider(row, value) {
  const r = ranges[row.dataset.index];
  const slider = row.querySelector('input[type=range]');
  slider.min = r.centre - r.half;
  slider.max = r.centre + r.half;
  slider.step = r.half / 500;
  slider.value = value;
  row.querySelector('.range-text').textContent = `slider ${fmt(r.centre - r.half)} to ${fmt(r.centre + r.half)}`;
}

function fmt(v) { return Number(v.toPrecision(6)).toString(); }

function buildParams(s) {
  const box = $('params');
  const count = Math.max(0, s.a_size);
  if (box.dataset.count === String(count)) return;
  box.dataset.count = count;
  box.textContent = '';
  ranges.length = 0;
  for (let i = 0; i < count; i++) {
    const value = s.params[i] ?? 0;
    ranges.push(rangeOf(value));
    const row = document.createElement('div');
    row.className = 'param';
    row.dataset.index = i;
    row.innerHTML = `<span>a[${i + 1}]</span><input type="number" step="any"><input type="range">` +
      `<button type="button" title="widen the slider's span">↔</button><span class="range-text"></span>`;
    const number = row.querySelector('input[type=number]'), slider = row.querySelector('input[type=range]');
    number.value = value;
    number.setAttribute('aria-label', `a[${i + 1}]`);
    slider.setAttribute('aria-label', `a[${i + 1}] slider`);
    setSlider(row, value);
    slider.addEventListener('input', () => { number.value = slider.value; scheduleSend(); });
    number.addEventListener('change', () => {
      const v = Number(number.value);
      if (!Number.isFinite(v)) return;
      ranges[i] = rangeOf(v);
      setSlider(row, v);
      scheduleSend();
    });
    row.querySelector('button').addEventListener('click', () => {
      ranges[i].half *= 2;
      setSlider(row, Number(number.value));
    });
    box.appendChild(row);
  }
  $('params-note').hidden = count === 0;
  if (count === 0) box.textContent = s.a_size === 0 ? 'The body has no parameters.' : '';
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

// The fields from the state: the box given, or the one found (empty until
// the first mesh has found it).
function showBounds(s) {
  if (!boundInputs.length || boundsEdited) return;
  const found = !s.bounds_auto || s.mesh.id > 0;
  for (let j = 0; j < 6; j++) {
    boundInputs[j].value = found ? s.bounds[j] : '';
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
  const b = boundInputs.map((input) => Number(input.value));
  const ok = automatic || (b.every(Number.isFinite) && b[0] < b[3] && b[1] < b[4] && b[2] < b[5]);
  $('bounds-error').textContent = ok ? '' : 'Each lower bound must be below its upper bound.';
  if (!ok) return;
  // Only the body's parameters, once the page knows them: until then the
  // server keeps the values it has.
  const fields = { bounds: automatic ? 'auto' : b.join(',') };
  if (kvView.state && kvView.state.a_size >= 0) fields.params = paramValues().join(',');
  const query = new URLSearchParams(fields);
  const response = await fetch(`settings?${query}`, { method: 'POST' });
  if (!response.ok) $('bounds-error').textContent = await response.text();
}

// ---------- download

$('download').addEventListener('click', async () => {
  const format = $('download-format').value, resolution = $('download-resolution').value;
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
}

function connect() {
  const events = new EventSource('events');
  events.onmessage = (e) => onState(JSON.parse(e.data));
  events.onerror = () => { $('phase').textContent = 'no connection to korvatel view (stopped?)'; };
}

// A picture of the canvas for automation: the share of pixels that differ
// from the background, and a coarse signature to compare pictures by.
kvView.sample = () => {
  renderer.render(scene, camera);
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
