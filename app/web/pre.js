// Runs inside the game's module, before main. The page's side of the engine's storage and sound:
// - the data folder (/data) lives in the browser's IndexedDB (emscripten's IDBFS): read in before
//   main starts, written back shortly after every save lands (the engine writes a file whole and
//   renames it into place, and IDBFS stores all changed files in one IndexedDB transaction, so a
//   stored copy is never half a file), and when the page is hidden or closed;
// - the fonts and data files are packed in velquor.data (/fonts, /assets);
// - the audio context starts on the first touch, click or key (the browsers' rule).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  ENV['VQ_FONT_DIR'] = '/fonts';
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('velquor-data');
  FS.syncfs(true, function (err) {
    if (err) console.warn('velquor: the saved games could not be read from the browser storage: ' + err);
    removeRunDependency('velquor-data');
  });

  var syncing = false, again = false, timer = 0;
  Module['vqSyncs'] = 0;
  function persist() {
    timer = 0;
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) console.warn('velquor: saving to the browser storage failed: ' + err);
      else Module['vqSyncs']++;
      if (again) { again = false; persist(); }
    });
  }
  function persistSoon() { if (!timer) timer = setTimeout(persist, 50); }
  Module['vqPersist'] = persist;
  // Every save ends in a rename (or at least a close of a file written) under /data.
  var rename = FS.rename, close = FS.close;
  FS.rename = function (from, to) {
    var r = rename.apply(FS, arguments);
    if (String(to).indexOf('/data/') === 0) persistSoon();
    return r;
  };
  FS.close = function (stream) {
    var written = stream && stream.path && stream.path.indexOf('/data/') === 0 && (stream.flags & 3) !== 0;
    var r = close.apply(FS, arguments);
    if (written) persistSoon();
    return r;
  };
  document.addEventListener('visibilitychange', function () { if (document.hidden) persist(); });
  window.addEventListener('pagehide', persist);

  // Chrome grants a page sound only inside a gesture's end (pointerup, touchend, click, keydown).
  function resumeAudio() {
    if (typeof AL !== 'undefined' && AL.currentCtx && AL.currentCtx.audioCtx.state === 'suspended')
      AL.currentCtx.audioCtx.resume();
  }
  ['pointerup', 'touchend', 'click', 'keydown'].forEach(function (name) {
    window.addEventListener(name, resumeAudio, {capture: true, passive: true});
  });
  // For the page's tests and figures: loop passes so far, and the time spent inside them.
  Module['vqFrames'] = function () { return Browser.mainLoop.currentFrameNumber; };
  var loopStart = 0;
  Module['vqLoopMs'] = [];
  Module['preMainLoop'] = function () { loopStart = performance.now(); };
  Module['postMainLoop'] = function () {
    var ms = Module['vqLoopMs'];
    if (ms.length >= 4096) ms.shift();
    ms.push(performance.now() - loopStart);
    if (!Module['vqFirstFrameAt']) Module['vqFirstFrameAt'] = performance.now();
  };
  Module['vqAudioState'] = function () {
    return typeof AL !== 'undefined' && AL.currentCtx ? AL.currentCtx.audioCtx.state : 'none';
  };
});
