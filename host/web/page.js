// The page around the reader: it lays out the magazine folder before the program starts, hands
// the program the page's keys, pointer and key strip, shows its screen on the canvas, keeps the
// reader's own files (configuration and module files) in the browser's storage between visits,
// lists what the reader says, offers each saved article or picture as a download, and starts
// the reader again in place when it has ended or another sound card is chosen.
'use strict';

(function () {
  const FOLDER = '/qp';          // the magazine folder the program runs in (memory only)
  const STORE = '/store';        // kept in the browser's storage (IndexedDB)
  const PROGRAM = 'QP#67.EXE';
  const OWN_FILES = ['QP#67.CFG', 'QP#67_1.S3M', 'QP#67_2.S3M'];
  const SAVED = /^(QP67CIKK\.\d{3}|QPPIC\d{3}\.PCX)$/;
  const CARDS = ['sb16', 'sbpro', 'sb2', 'sb1', 'gus', 'none'];
  const CACHE = 'qp67';          // the offline worker's cache (offline.js)

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const stage = $('stage');
  const status = $('status');
  const screen2d = canvas.getContext('2d', { alpha: false });
  const params = new URLSearchParams(location.search);
  let card = CARDS.includes(params.get('card')) ? params.get('card') : 'sb16';
  $('card').value = card;

  // What the reader is sent; it is woken for it from a sleep that asks for that.
  const events = [];
  function send(event) {
    events.push(event);
    if (wakeForInput) wakeReader(1);
  }
  let store = '';                // the folder in STORE of the magazine being read
  const source = { kind: 'sample', name: '' };  // 'sample', 'own' (opened from disk) or 'file' (?file=)
  const seen = {};               // file name -> { stamp, handled } of what the reader wrote

  // A short line in the bar (loading, storage); what the reader says goes in the list below.
  function say(text) {
    status.textContent = text;
    status.title = text;
  }

  function tell(text, link) {
    const item = document.createElement('li');
    item.textContent = text;
    if (link) {
      item.append(' ');
      item.appendChild(link);
    }
    $('messages').appendChild(item);
    item.scrollIntoView({ block: 'nearest' });
  }

  // The canvas keeps 4:3. Where 640x480 page pixels fit, it grows by whole device pixels per
  // screen pixel; on a smaller page (a phone) and in full screen it takes the largest 4:3 size
  // that fits, in whole device pixels, scaled by nearest neighbour.
  let fitted = 0;  // the pixel ratio of the last fit
  function fit() {
    const ratio = fitted = window.devicePixelRatio || 1;
    const cssW = stage.clientWidth, cssH = stage.clientHeight;
    const w = Math.floor(cssW * ratio), h = Math.floor(cssH * ratio);
    const whole = Math.floor(Math.min(w / 640, h / 480));
    let width;
    if (document.fullscreenElement !== stage && whole >= 1 && cssW >= 640 && cssH >= 480) width = 640 * whole;
    else width = 4 * Math.max(1, Math.floor(Math.min(w / 4, h / 3)));
    canvas.style.width = (width / ratio) + 'px';
    canvas.style.height = (width * 3 / 4 / ratio) + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  if (window.ResizeObserver) new ResizeObserver(fit).observe(stage);  // the bar may wrap
  // A change of device pixels per CSS pixel alone (browser zoom, another monitor) changes the
  // scale. The query is kept, or it could be collected with its listener before it fires.
  let ratioQuery = null;
  function watchRatio() {
    ratioQuery = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    ratioQuery.addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
  }
  watchRatio();
  fit();

  function fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  }
  $('fullscreen').addEventListener('click', () => { fullscreen(); canvas.focus(); });

  // Browsers start sound only after a user gesture.
  function wakeSound() {
    const s = Module.qpSound;
    if (s && s.ctx.state !== 'running') s.ctx.resume();
  }

  const mute = $('mute');
  function setMuted(on) {
    Module.qpMuted = on;
    mute.textContent = on ? 'Sound on' : 'Mute';
    mute.setAttribute('aria-pressed', String(on));
    const s = Module.qpSound;
    if (s) s.gain.gain.value = on ? 0 : 1;
  }
  mute.addEventListener('click', () => { wakeSound(); setMuted(!Module.qpMuted); });

  // Keys go to the reader while the screen has the focus (or nothing has); the page's controls
  // keep theirs, and Tab, which the reader has no use for, moves between them.
  function readerHasKeys(target) {
    return target === canvas || target === document.body || target === document.documentElement || !target;
  }
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey) return;
    if (e.key === 'Enter' && e.altKey) { e.preventDefault(); fullscreen(); return; }
    if (e.key === 'Tab' || !readerHasKeys(e.target)) return;
    wakeSound();
    e.preventDefault();
    send({ type: 1, key: e.key });
  });

  // The pointer in 640x480 screen pixels, whatever the canvas's size on the page.
  function at(e) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) * 640 / r.width);
    const y = Math.floor((e.clientY - r.top) * 480 / r.height);
    return { x: Math.max(0, Math.min(639, x)), y: Math.max(0, Math.min(479, y)) };
  }
  canvas.addEventListener('mousemove', (e) => { const p = at(e); send({ type: 2, x: p.x, y: p.y }); });
  // The reader looks at the buttons once a retrace: a press let go sooner (a tap on a touch
  // screen is a press and a release at once) is held down for a few retraces first.
  const HOLD = 3;
  let held = 0, pressedAt = -HOLD;
  function buttons(e, down) {
    wakeSound();
    const p = at(e);
    const bit = [1, 4, 2][e.button] || 0;
    const now = e.buttons & 7 || (down ? bit : 0);
    const event = { type: 3, x: p.x, y: p.y, buttons: now };
    const frame = Module.qpFrame || 0;
    if (now & ~held) pressedAt = frame;
    else if (frame < pressedAt + HOLD) event.frame = pressedAt + HOLD;
    held = now;
    send(event);
  }
  // A press on the screen gives the keys back to the reader.
  canvas.addEventListener('mousedown', (e) => {
    canvas.focus();
    e.preventDefault();
    buttons(e, true);
  });
  // A button let go anywhere on the page is up for the reader too, as in the window: a press
  // on the canvas released off it must not leave the reader waiting for the release.
  // One let go with no button held for the reader (a tap on the page's own controls) is not
  // sent: it would move the reader's pointer to the edge of the screen nearest the tap.
  window.addEventListener('mouseup', (e) => {
    if (e.target === canvas) e.preventDefault();
    if (held || e.target === canvas) buttons(e, false);
  });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  // The key strip, for a touch screen: the keys the reader uses, the first run's with them
  // while its questions wait. Shown on a touch device, or with the Keys button.
  const STRIP = [['Esc', 'Escape'], ['Enter', 'Enter'], ['\u2191', 'ArrowUp'], ['\u2193', 'ArrowDown'],
    ['\u2190', 'ArrowLeft'], ['\u2192', 'ArrowRight'], ['PgUp', 'PageUp'], ['PgDn', 'PageDown'],
    ['Home', 'Home'], ['End', 'End'], ['F1', 'F1'], ['F2', 'F2'], ['F3', 'F3'], ['F10', 'F10']];
  // The music question's I and N, then the video card list's 1 to 9 and A to M (its I once).
  const FIRST_RUN = [...new Set(['I', 'N', ...'0123456789ABCDEFGHIJKLM'])];
  const keys = $('keys');
  function stripKey(label, key, into) {
    const b = document.createElement('button');
    b.textContent = label;
    b.dataset.key = key;
    b.tabIndex = -1;
    b.addEventListener('mousedown', (e) => e.preventDefault());  // the focus stays where it was
    b.addEventListener('click', () => {
      wakeSound();
      send({ type: 1, key: key });
    });
    into.appendChild(b);
  }
  const firstRunKeys = document.createElement('span');
  firstRunKeys.className = 'first-run';
  firstRunKeys.hidden = true;
  for (const k of FIRST_RUN) stripKey(k, k.toLowerCase(), firstRunKeys);
  keys.appendChild(firstRunKeys);
  for (const [label, key] of STRIP) stripKey(label, key, keys);
  // The reader's button bar and its page-turn strips, as page controls a thumb can hit: each
  // sends the click the reader's own button or strip gets, at its place on the screen: a press
  // on the next retrace, let go on the one after.
  const READER_BUTTONS = [
    ['PREV', 'the previous page: the left page-turn strip', 4, 250],
    ['Previous', 'the previous page button', 80, 446],
    ['Next', 'the next page button', 156, 446],
    ['Back', 'the back button', 220, 446],
    ['Music', 'the music button', 288, 446],
    ['Save', 'the save button', 369, 446],
    ['Quit', 'the quit button', 450, 446],
    ['Colour', 'the colour button', 535, 446],
    ['NEXT', 'the next page: the right page-turn strip', 635, 250],
  ];
  const readerButtons = $('reader-buttons');
  for (const [label, name, x, y] of READER_BUTTONS) {
    const b = document.createElement('button');
    b.textContent = label;
    b.title = name;
    b.dataset.at = x + ',' + y;
    b.tabIndex = -1;
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', () => {
      wakeSound();
      const frame = Module.qpFrame || 0;
      send({ type: 3, x: x, y: y, buttons: 1, frame: frame + 1 });
      send({ type: 3, x: x, y: y, buttons: 0, frame: frame + 2 });
    });
    readerButtons.appendChild(b);
  }
  const showKeys = $('show-keys');
  function setStrip(on) {
    keys.hidden = !on;
    readerButtons.hidden = !on;
    showKeys.setAttribute('aria-pressed', String(on));
    fit();
  }
  showKeys.addEventListener('click', () => setStrip(keys.hidden));
  setStrip(navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches);

  // Each frame is drawn on the first animation frame at or after the time it is due, into one
  // image kept for its size; of several due, the newest, and frames the display had no time for
  // are never drawn. The animation frames run only while frames wait to be drawn.
  const pending = [];  // frames handed over and not drawn, oldest first
  let image = null, painting = false;
  function paint(now) {
    let newest = -1;
    for (let i = 0; i < pending.length; ++i) if (pending[i].due <= now) newest = i;
    if (newest < 0) return;
    const f = pending[newest];
    pending.splice(0, newest + 1);
    if (canvas.width !== f.width || canvas.height !== f.height) {
      canvas.width = f.width;
      canvas.height = f.height;
    }
    if (!image || image.width !== f.width || image.height !== f.height) image = new ImageData(f.width, f.height);
    image.data.set(Module.HEAPU8.subarray(f.rgba, f.rgba + f.width * f.height * 4));
    screen2d.putImageData(image, 0, 0);
    Module.qpShown = f.frame;
    Module.qpPainted = (Module.qpPainted || 0) + 1;
  }
  function tick(now) {
    painting = false;
    paint(now);
    if (pending.length) {
      painting = true;
      requestAnimationFrame(tick);
    }
  }
  // The newest frame handed over, drawn now (the reader's last screen, a test's capture).
  function paintNewest() { paint(Infinity); }
  function show(rgba, width, height, frame, due) {
    // A frame whose buffer this one takes again is never drawn.
    for (let i = pending.length - 1; i >= 0; --i) if (pending[i].rgba === rgba) pending.splice(i, 1);
    pending.push({ rgba: rgba, width: width, height: height, frame: frame, due: due || 0 });
    Module.qpPresented = (Module.qpPresented || 0) + 1;
    if (!painting) {
      painting = true;
      requestAnimationFrame(tick);
    }
  }

  // The reader's waits. A hidden tab that makes no sound sleeps until it is shown again; one
  // playing music goes on, so the music does too. The reader, running ahead while its screen
  // stands still, sleeps longer than a retrace: input wakes it then (and it is told so).
  let sleeper = null, sleepTimer = 0, wakeForInput = false;
  function audible() {
    const s = Module.qpSound;
    return !!s && s.ctx.state === 'running' && !Module.qpMuted && performance.now() - s.lastSound < 2000;
  }
  function wakeReader(forInput) {
    if (!sleeper) return;
    clearTimeout(sleepTimer);
    const wake = sleeper;
    sleeper = null;
    wakeForInput = false;
    wake(forInput ? 1 : 0);
  }
  function sleep(ms, wake, forInput) {
    if ((window.devicePixelRatio || 1) !== fitted) fit();  // not every browser tells of a new ratio
    sleeper = wake;
    wakeForInput = !!forInput;
    if (document.hidden && !audible()) return;
    sleepTimer = setTimeout(() => wakeReader(0), ms);
  }
  document.addEventListener('visibilitychange', () => { if (!document.hidden) wakeReader(); });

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
    tell(`Saved ${name} (${data.length} bytes):`, link);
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
      if (err) tell('The reader\'s files cannot be kept in the browser: ' + err);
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

  // Loading, with the bytes so far in the bar. The large files' sizes as built (scripts/web.sh
  // writes them here) give the bar its whole length from the first byte; a file of other size
  // (a program file served beside the page) counts from its answer's header.
  const BUILT_SIZES = {};
  const loading = {};
  const progress = $('progress');
  function showProgress() {
    let got = 0, total = 0;
    for (const k of Object.keys(loading)) { got += loading[k].got; total += loading[k].total; }
    (Module.qpProgress || (Module.qpProgress = [])).push(got);
    progress.hidden = false;
    progress.max = Math.max(total, got, 1);
    progress.value = got;
    say(`Loading\u2026 ${Math.round(got / 1024)} KB` + (total ? ` of ${Math.round(total / 1024)} KB` : ''));
  }
  function fetchCounted(url, signal) {
    const entry = loading[url] = { got: 0, total: BUILT_SIZES[url] || 0 };
    return fetch(url, signal ? { signal } : {}).then((r) => {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      if (!BUILT_SIZES[url]) entry.total = Number(r.headers.get('Content-Length')) || 0;
      if (!r.body || !r.body.getReader) return r.arrayBuffer().then((b) => new Uint8Array(b));
      const reader = r.body.getReader(), parts = [];
      const next = () => reader.read().then(({ done, value }) => {
        if (done) {
          const all = new Uint8Array(entry.got);
          let at = 0;
          for (const p of parts) { all.set(p, at); at += p.length; }
          performance.mark('qp67: read ' + url);
          return all;
        }
        parts.push(value);
        entry.got += value.length;
        showProgress();
        return next();
      });
      return next();
    });
  }
  let fetched = {};  // what this page fetched itself, handed to the offline cache once running

  // The large files are asked for together, as the page starts, rather than each when the
  // program's start-up reaches it: the WebAssembly file, and the program file unless it is the
  // user's own, kept in the browser (which the last visit noted; the browser's storage, read
  // later, has the last word, and a file not needed after all is let go).
  const served = params.get('file');
  const fine = (name) => /^[^/\\]+$/.test(name) && name !== '.' && name !== '..';
  const OWN_HINT = 'qp67-own-program';
  const early = {};
  const letGo = window.AbortController ? new AbortController() : null;
  function fetchEarly(url, signal) {
    const p = fetchCounted(url, signal);
    p.catch(() => { /* taken up where the file is used */ });
    early[url] = p;
  }
  fetchEarly('qp67.wasm');
  let ownHinted = false;
  try { ownHinted = localStorage.getItem(OWN_HINT) === '1'; } catch (e) { /* no storage: fetch the sample */ }
  if (served !== null) {
    if (fine(served)) fetchEarly(encodeURIComponent(served));
  } else if (!ownHinted) {
    fetchEarly('sample.exe', letGo && letGo.signal);
  }
  function hintOwn(on) {
    try { if (on) localStorage.setItem(OWN_HINT, '1'); else localStorage.removeItem(OWN_HINT); } catch (e) { /* a hint only */ }
  }
  function fetchOnce(url) {
    const p = early[url] || fetchCounted(url);
    delete early[url];
    return p;
  }

  // The reader can go no further: its screen stays as it last was, with why and what now.
  function refuse(text) {
    tell(text);
    ended(text, false);
  }

  // Before the program starts: the browser's storage read in, the magazine's program file and
  // the reader's own files laid out in its folder. `?file=NAME` reads a program file served
  // beside the page; else a file the user opened, kept in the browser; else the sample issue.
  function prepare() {
    mkdirs(FOLDER);
    mkdirs(STORE);
    FS.mount(IDBFS, {}, STORE);
    Module.addRunDependency('storage');
    FS.syncfs(true, (err) => {
      if (err) tell('The browser\'s storage cannot be read: ' + err);
      const ownProgram = STORE + '/own-program/' + PROGRAM;
      if (served !== null) {
        source.kind = 'file';
        source.name = served;
        store = 'file-' + served.replace(/[^A-Za-z0-9._-]/g, '_');
      } else if (exists(ownProgram)) {
        source.kind = 'own';
        source.name = exists(STORE + '/own-program/name') ? FS.readFile(STORE + '/own-program/name', { encoding: 'utf8' }) : 'your file';
        store = 'own';
        if (early['sample.exe']) {
          if (letGo) letGo.abort();
          delete early['sample.exe'];
          delete loading['sample.exe'];
        }
        hintOwn(true);
      } else {
        hintOwn(false);
        store = 'sample';
      }
      $('source').textContent = source.kind === 'own' ? 'Your magazine file' : source.kind === 'file' ? source.name : 'The sample issue';
      $('source').title = source.name;
      $('sample').hidden = source.kind === 'sample';
      mkdirs(STORE + '/' + store);
      for (const name of OWN_FILES) {
        const kept = STORE + '/' + store + '/' + name;
        if (!exists(kept)) continue;
        FS.writeFile(FOLDER + '/' + name, FS.readFile(kept));
        const stamp = stampOf(FOLDER + '/' + name);
        seen[name] = { stamp: stamp, handled: stamp };
      }
      const ready = (bytes) => {
        FS.writeFile(FOLDER + '/' + PROGRAM, bytes);
        Module.removeRunDependency('storage');
      };
      if (source.kind === 'own') { ready(FS.readFile(ownProgram)); return; }
      if (source.kind === 'file') {
        // Only a file beside the page: a name, not a path.
        if (!fine(served)) {
          refuse(`"${served}" cannot be opened: give the name of a program file served beside this page`);
          return;
        }
        fetchOnce(encodeURIComponent(served)).then(ready,
          (e) => refuse(`${served} cannot be opened: there is no such file beside this page (${e.message})`));
        return;
      }
      fetchOnce('sample.exe').then((bytes) => { fetched['sample.exe'] = bytes; ready(bytes); },
        (e) => refuse('The sample issue cannot be loaded: ' + e.message));
    });
  }

  // The WebAssembly file, fetched by the page with its progress shown.
  function instantiateWasm(info, receive) {
    fetchOnce('qp67.wasm').then((bytes) => {
      fetched['qp67.wasm'] = bytes;
      return WebAssembly.instantiate(bytes, info);
    }).then((r) => receive(r.instance), (e) => refuse('The reader cannot be loaded: ' + e.message));
    return {};
  }

  // A magazine file of the user's: kept in the browser's storage, read from the next start on.
  // A magazine of the time fits on a floppy disk or two; anything far larger is not one, and is
  // refused before it is read into memory.
  const LARGEST_PROGRAM = 32 << 20;
  function reopen() {
    params.delete('file');
    const search = params.toString();
    FS.syncfs(false, () => {
      if (location.search.replace(/^\?/, '') === search) location.reload();
      else location.search = search;
    });
  }
  function useOwnProgram(file) {
    if (file.size > LARGEST_PROGRAM) {
      tell(`${file.name} is too large for a magazine program file`);
      return;
    }
    file.arrayBuffer().then((bytes) => {
      mkdirs(STORE + '/own-program');
      mkdirs(STORE + '/own');
      for (const name of OWN_FILES) {
        try { FS.unlink(STORE + '/own/' + name); } catch (e) { /* not there */ }
      }
      FS.writeFile(STORE + '/own-program/' + PROGRAM, new Uint8Array(bytes));
      FS.writeFile(STORE + '/own-program/name', file.name);
      hintOwn(true);
      reopen();
    });
  }
  $('open').addEventListener('change', (e) => {
    if (e.target.files.length) useOwnProgram(e.target.files[0]);
  });
  stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dragging'); });
  stage.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dragging');
    if (e.dataTransfer.files.length) useOwnProgram(e.dataTransfer.files[0]);
  });
  $('sample').addEventListener('click', () => {
    try { FS.unlink(STORE + '/own-program/' + PROGRAM); } catch (e) { /* not there */ }
    hintOwn(false);
    reopen();
  });

  // Another sound card is taken only when asked for (the list's arrow keys only choose), and
  // the reader starts again with it in place.
  const cardList = $('card'), applyCard = $('apply-card');
  function chooseCard() {
    if (cardList.value === card) return;
    card = cardList.value;
    params.set('card', card);
    history.replaceState(null, '', '?' + params.toString());
    applyCard.hidden = true;
    restart();
  }
  cardList.addEventListener('change', () => { applyCard.hidden = cardList.value === card; });
  cardList.addEventListener('keydown', (e) => { if (e.key === 'Enter') chooseCard(); });
  applyCard.addEventListener('click', chooseCard);

  // Starting the reader, and again in place once it has ended or is asked to end.
  let opened = false, restartWanted = false;
  Module.qpStarts = 0;
  function start() {
    restartWanted = false;
    opened = false;
    if (Module.qpStarts) events.length = 0;  // what was meant for the reader that ended
    held = 0;
    pressedAt = -HOLD;
    Module.qpOver = false;
    Module.qpFrame = 0;
    Module.qpState = '';
    Module.qpStates = [];
    Module.qpStarts += 1;
    $('ended').hidden = true;
    help('');
    canvas.focus();
    performance.mark('qp67: started');
    Module.callMain(['--dir', FOLDER, '--card', card]);
    // The screen opens before the reader first waits, so a reader that has not opened it has
    // ended already: it refused the program file, and has said why.
    if (!opened) ended(lastSaid ? 'The reader cannot start: ' + lastSaid : '', false);
  }
  function restart() {
    if (!Module.qpOver) {
      restartWanted = true;
      events.length = 0;
      send({ type: 4 });
      return;
    }
    start();
  }
  $('again').addEventListener('click', () => { wakeSound(); restart(); });

  function ended(text, again) {
    if (restartWanted) { setTimeout(start, 0); return; }
    Module.qpOver = true;
    paintNewest();
    $('ended-text').textContent = text || 'The reader has ended.';
    $('again').hidden = !again;
    $('ended').hidden = false;
    help('');
    if (again) $('again').focus();
    say('');
  }

  // The English help for the first run's question that waits, under the screen, and the first
  // run's keys in the strip, while it waits.
  let hint = '';
  function help(text) {
    hint = text;
    $('hint').textContent = text.replace(/^first run: /, 'First run: ');
    $('hint').hidden = !text;
    firstRunKeys.hidden = !text;
  }

  // What the reader says, with the magazine folder's program file named as the user knows it.
  let lastSaid = '';
  function said(text) {
    console.warn(text);
    let line = text.replace(/^qp67: /, '');
    if (hint && line === hint) return;
    if (source.kind !== 'sample') line = line.split(FOLDER + '/' + PROGRAM).join(source.name);
    line = line.split(FOLDER + '/').join('');
    // A saved article or picture is listed once, by the page, with its download.
    if (line.startsWith('saved ') && SAVED.test(line.slice(6))) return;
    lastSaid = line;
    tell(line);
  }

  // Once running: the page's own downloads go into the offline cache, so the offline worker
  // need not fetch them again, then the worker is registered.
  function keepOffline() {
    if (!('serviceWorker' in navigator) || location.protocol === 'file:') return;
    const put = window.caches ? caches.open(CACHE).then((c) => Promise.all(Object.keys(fetched).map((name) =>
      c.put(name, new Response(fetched[name], { headers: { 'Content-Type': name.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream' } })))))
      : Promise.resolve();
    put.catch(() => { /* the worker fetches them itself */ }).then(() => {
      fetched = {};
      return navigator.serviceWorker.register('offline.js');
    }).catch(() => { /* the page works without it */ });
  }

  // A Module the page was given before this script (hooks of a test, say) keeps its fields.
  window.Module = Object.assign(window.Module || {}, {
    canvas: canvas,
    qpEvents: events,
    qpDownloads: [],
    qpSyncing: 0,                // writes to the browser's storage under way
    qpKept: 0,                   // and done
    qpState: '',
    qpShow: show,
    qpPaint: paintNewest,
    qpSleep: sleep,
    qpFilesCheck: filesCheck,
    qpHelp: help,
    qpTitle: (name) => {
      opened = true;
      Module.qpMagazine = name;
      document.title = source.kind === 'sample' ? name : `${source.name} \u2014 ${name}`;
    },
    qpEnded: () => ended('', true),
    instantiateWasm: instantiateWasm,
    preRun: [prepare],
    print: (text) => console.log(text),
    printErr: said,
    onRuntimeInitialized: () => {
      progress.hidden = true;
      say('');
      start();
      keepOffline();
    },
  });
  setMuted(false);

  // The reader's answers and the user's magazine stay unless the user clears them.
  if (navigator.storage && navigator.storage.persist) {
    navigator.storage.persist().then((kept) => { Module.qpPersisted = kept; }, () => { Module.qpPersisted = false; });
  }
})();
