// The page around the reader: it lays out the magazine folder before the program starts, hands
// the program the page's keys and pointer, shows its screen on the canvas, keeps the reader's
// own files (configuration and module files) in the browser's storage between visits, and
// offers each saved article or picture as a download.
'use strict';

(function () {
  const FOLDER = '/qp';          // the magazine folder the program runs in (memory only)
  const STORE = '/store';        // kept in the browser's storage (IndexedDB)
  const PROGRAM = 'QP#67.EXE';
  const OWN_FILES = ['QP#67.CFG', 'QP#67_1.S3M', 'QP#67_2.S3M'];
  const SAVED = /^(QP67CIKK\.\d{3}|QPPIC\d{3}\.PCX)$/;
  const CARDS = ['sb16', 'sbpro', 'sb2', 'sb1', 'gus', 'none'];

  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const status = document.getElementById('status');
  const screen2d = canvas.getContext('2d', { alpha: false });
  const params = new URLSearchParams(location.search);
  const card = CARDS.includes(params.get('card')) ? params.get('card') : 'sb16';
  document.getElementById('card').value = card;

  const events = [];
  let store = '';                // the folder in STORE of the magazine being read
  const seen = {};               // file name -> { stamp, handled } of what the reader wrote

  function say(text) {
    status.textContent = text;
    status.title = text;
  }

  // The canvas keeps 4:3 and grows by whole device pixels per screen pixel where it can.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const w = stage.clientWidth * ratio, h = stage.clientHeight * ratio;
    const k = Math.floor(Math.min(w / 640, h / 480));
    const scale = k >= 1 ? k : Math.min(w / 640, h / 480);
    canvas.style.width = (640 * scale / ratio) + 'px';
    canvas.style.height = (480 * scale / ratio) + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  if (window.ResizeObserver) new ResizeObserver(fit).observe(stage);  // the bar may wrap
  // A change of device pixels per CSS pixel (browser zoom, another monitor) changes the scale.
  (function watchRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
      .addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
  })();
  fit();

  function fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  }
  document.getElementById('fullscreen').addEventListener('click', () => { fullscreen(); canvas.focus(); });

  // Browsers start sound only after a user gesture.
  function wakeSound() {
    const s = Module.qpSound;
    if (s && s.ctx.state !== 'running') s.ctx.resume();
  }

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.target.tagName === 'SELECT') return;
    wakeSound();
    e.preventDefault();
    if (e.key === 'Enter' && e.altKey) { fullscreen(); return; }
    events.push({ type: 1, key: e.key });
  });

  // The pointer in 640x480 screen pixels, whatever the canvas's size on the page.
  function at(e) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) * 640 / r.width);
    const y = Math.floor((e.clientY - r.top) * 480 / r.height);
    return { x: Math.max(0, Math.min(639, x)), y: Math.max(0, Math.min(479, y)) };
  }
  canvas.addEventListener('mousemove', (e) => { const p = at(e); events.push({ type: 2, x: p.x, y: p.y }); });
  function buttons(e) {
    wakeSound();
    const p = at(e);
    events.push({ type: 3, x: p.x, y: p.y, buttons: e.buttons & 7 });
  }
  canvas.addEventListener('mousedown', (e) => {
    canvas.focus();
    e.preventDefault();
    buttons(e);
  });
  // A button let go anywhere on the page is up for the reader too, as in the window: a press
  // on the canvas released off it must not leave the reader waiting for the release.
  window.addEventListener('mouseup', (e) => {
    if (e.target === canvas) e.preventDefault();
    buttons(e);
  });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  function show(pixels, width, height, frame) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    screen2d.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    Module.qpShown = frame;
  }

  function stampOf(path) {
    const st = FS.stat(path);
    return st.mtime.getTime() + ':' + st.size;
  }

  function offerDownload(name) {
    const data = FS.readFile(FOLDER + '/' + name);
    const url = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = name;
    const list = document.getElementById('saved');
    for (const old of list.querySelectorAll('a')) if (old.download === name) old.remove();
    list.appendChild(link);
    link.click();
    Module.qpDownloads.push({ name: name, size: data.length });
  }

  // What the reader has written since the last look, once it has stayed the same between two
  // looks (so a file being written is never taken half done).
  function filesCheck() {
    let persist = false;
    for (const name of FS.readdir(FOLDER)) {
      const path = FOLDER + '/' + name;
      if (!FS.isFile(FS.lstat(path).mode)) continue;
      const stamp = stampOf(path);
      const s = seen[name] || (seen[name] = { stamp: null, handled: null });
      if (s.stamp !== stamp) { s.stamp = stamp; continue; }
      if (s.handled === stamp) continue;
      s.handled = stamp;
      if (OWN_FILES.includes(name)) {
        FS.writeFile(STORE + '/' + store + '/' + name, FS.readFile(path));
        persist = true;
      } else if (SAVED.test(name)) {
        offerDownload(name);
      }
    }
    if (!persist) return;
    Module.qpSyncing += 1;
    FS.syncfs(false, (err) => {
      Module.qpSyncing -= 1;
      Module.qpKept += 1;
      if (err) say('cannot keep the reader\'s files: ' + err);
    });
  }

  function mkdirs(path) {
    let at = '';
    for (const part of path.split('/').filter(Boolean)) {
      at += '/' + part;
      try { FS.mkdir(at); } catch (e) { /* already there */ }
    }
  }

  function exists(path) {
    try { FS.stat(path); return true; } catch (e) { return false; }
  }

  // Before the program starts: the browser's storage read in, the magazine's program file and
  // the reader's own files laid out in its folder.
  function prepare() {
    mkdirs(FOLDER);
    mkdirs(STORE);
    FS.mount(IDBFS, {}, STORE);
    Module.addRunDependency('storage');
    FS.syncfs(true, (err) => {
      if (err) say('the browser\'s storage cannot be read: ' + err);
      const ownProgram = STORE + '/own-program/' + PROGRAM;
      store = exists(ownProgram) ? 'own' : 'sample';
      mkdirs(STORE + '/' + store);
      for (const name of OWN_FILES) {
        const kept = STORE + '/' + store + '/' + name;
        if (!exists(kept)) continue;
        FS.writeFile(FOLDER + '/' + name, FS.readFile(kept));
        const stamp = stampOf(FOLDER + '/' + name);
        seen[name] = { stamp: stamp, handled: stamp };
      }
      if (store === 'own') {
        FS.writeFile(FOLDER + '/' + PROGRAM, FS.readFile(ownProgram));
        document.getElementById('sample').hidden = false;
        Module.removeRunDependency('storage');
        return;
      }
      fetch('sample.exe').then((r) => {
        if (!r.ok) throw new Error('HTTP ' + r.status);
        return r.arrayBuffer();
      }).then((bytes) => {
        FS.writeFile(FOLDER + '/' + PROGRAM, new Uint8Array(bytes));
        Module.removeRunDependency('storage');
      }, (e) => say('the sample issue cannot be loaded: ' + e.message));
    });
  }

  // A magazine file of the user's: kept in the browser's storage, read from the next start on.
  // A magazine of the time fits on a floppy disk or two; anything far larger is not one, and is
  // refused before it is read into memory.
  const LARGEST_PROGRAM = 32 << 20;
  function useOwnProgram(file) {
    if (file.size > LARGEST_PROGRAM) {
      say(file.name + ' is too large for a magazine program file');
      return;
    }
    file.arrayBuffer().then((bytes) => {
      mkdirs(STORE + '/own-program');
      mkdirs(STORE + '/own');
      for (const name of OWN_FILES) {
        try { FS.unlink(STORE + '/own/' + name); } catch (e) { /* not there */ }
      }
      FS.writeFile(STORE + '/own-program/' + PROGRAM, new Uint8Array(bytes));
      FS.syncfs(false, () => location.reload());
    });
  }
  document.getElementById('open').addEventListener('change', (e) => {
    if (e.target.files.length) useOwnProgram(e.target.files[0]);
  });
  stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dragging'); });
  stage.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dragging');
    if (e.dataTransfer.files.length) useOwnProgram(e.dataTransfer.files[0]);
  });
  document.getElementById('sample').addEventListener('click', () => {
    try { FS.unlink(STORE + '/own-program/' + PROGRAM); } catch (e) { /* not there */ }
    FS.syncfs(false, () => location.reload());
  });
  document.getElementById('card').addEventListener('change', (e) => {
    params.set('card', e.target.value);
    location.search = params.toString();
  });

  const errors = [];
  // A Module the page was given before this script (hooks of a test, say) keeps its fields.
  window.Module = Object.assign(window.Module || {}, {
    canvas: canvas,
    qpEvents: events,
    qpDownloads: [],
    qpSyncing: 0,                // writes to the browser's storage under way
    qpKept: 0,                   // and done
    qpState: '',
    qpShow: show,
    qpFilesCheck: filesCheck,
    qpEnded: () => { Module.qpOver = true; say(errors.length ? errors.join('; ') : 'The reader has ended: reload the page to read again.'); },
    preRun: [prepare],
    print: (text) => console.log(text),
    printErr: (text) => { console.warn(text); errors.push(text.replace(/^qp67: /, '')); say(errors.join('; ')); },
    onRuntimeInitialized: () => {
      document.getElementById('source').textContent = store === 'own' ? 'Your magazine file' : 'The sample issue';
      say('');
      canvas.focus();
      Module.callMain(['--dir', FOLDER, '--card', card]);
    },
  });

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('offline.js').catch(() => { /* the page works without it */ });
  }
})();
