// The application's player skin for the local server's embed page. It draws a control bar over
// the page's video, provides the page functions the application calls (window.tessary*), and
// reports playback to the application on the "detailPlayback" channel. Media requests can go
// through the application's relay ("tessaryMedia") with window.tessaryMediaFetch.
(() => {
  'use strict';
  if (window.tessarySkinInstalled) return;
  window.tessarySkinInstalled = true;

  const icons = {
    volumeOn: '__FIGMA_VOLUME_ON__', volumeOff: '__FIGMA_VOLUME_OFF__',
    captionsOff: '__FIGMA_CAPTIONS_OFF__', captionsOn: '__FIGMA_CAPTIONS_ON__',
    theaterOff: '__FIGMA_THEATER_OFF__', theaterOn: '__FIGMA_THEATER_ON__',
    settings: '__FIGMA_SETTINGS__',
  };
  // The controls the icon set has no file for.
  const svg = (path) => '<svg viewBox="0 0 24 24" width="24" height="24" fill="currentColor" aria-hidden="true">' +
    '<path d="' + path + '"/></svg>';
  const glyphs = {
    play: svg('M8 5.5v13a.8.8 0 0 0 1.2.7l10.2-6.5a.8.8 0 0 0 0-1.4L9.2 4.8A.8.8 0 0 0 8 5.5z'),
    pause: svg('M7 5h3.5v14H7zM13.5 5H17v14h-3.5z'),
    fullScreen: svg('M4 9V4h5v2H6v3zM15 4h5v5h-2V6h-3zM4 15h2v3h3v2H4zM18 15h2v5h-5v-2h3z'),
  };
  let language = window.tessaryLanguage || 'zh-Hans';
  const t = (text) => ((window.tessaryAdditionalStrings || {})[language] || {})[text] || text;

  // The application's view runs this script with its message token in scope and takes only
  // messages that carry it; the token never becomes a global of the page.
  const token = typeof tessaryMessageToken === 'string' ? tessaryMessageToken : '';
  const send = (channel, body) => {
    try { window.webkit.messageHandlers[channel].postMessage({ token, body }); } catch (e) { /* not in the app */ }
  };
  const post = (body) => send('detailPlayback', body);

  let video = null;
  let theater = false;
  let generation = null;
  let lastSample = null;
  let sampler = null;

  const sample = (discontinuity) => {
    if (!video || generation === null) return;
    const message = {
      action: 'watchTime', generation, position: video.currentTime, rate: video.playbackRate,
      playing: !video.paused && !video.ended,
    };
    if (discontinuity) message.discontinuity = true;
    if (isFinite(video.duration) && video.duration > 0) message.duration = video.duration;
    post(message);
    lastSample = Date.now();
  };

  const applyPendingSeek = () => {
    const pending = window.tessaryPendingSeek;
    if (!pending || !video || video.readyState < 1) return false;
    window.tessaryPendingSeek = null;
    video.currentTime = pending.seconds;
    if (pending.autoPlay) video.play().catch(() => {});
    return true;
  };

  const bar = document.createElement('div');
  const button = (name, label, action) => {
    const b = document.createElement('button');
    b.className = 'tessary-button tessary-' + name;
    b.title = t(label);
    b.addEventListener('click', (event) => { event.stopPropagation(); action(); });
    bar.appendChild(b);
    return b;
  };
  const setIcon = (b, svg) => { b.innerHTML = svg; };

  const style = document.createElement('style');
  style.textContent = `
    .tessary-bar { position: absolute; left: 0; right: 0; bottom: 0; display: flex; flex-wrap: wrap;
      column-gap: 6px; align-items: center; padding: 24px 12px 8px; color: #fff; z-index: 2147483647;
      background: linear-gradient(transparent, rgba(0,0,0,.7)); transition: opacity .2s; }
    .tessary-progress { flex: 0 0 100%; order: -1; margin: 0 0 4px; height: 4px; cursor: pointer;
      accent-color: rgb(230, 10, 31); }
    .tessary-speeds { position: absolute; right: 12px; bottom: 56px; display: flex; flex-direction: column;
      padding: 6px; border-radius: 8px; background: rgba(28,28,30,.92); min-width: 120px; }
    .tessary-speeds.tessary-hidden { display: none; }
    .tessary-speeds-title { font: 600 12px system-ui, sans-serif; opacity: .7; padding: 4px 8px; }
    .tessary-speed { font: 13px system-ui, sans-serif; color: #fff; background: none; border: 0;
      text-align: left; padding: 6px 8px; border-radius: 5px; cursor: pointer; }
    .tessary-speed:hover, .tessary-speed.tessary-current { background: rgba(255,255,255,.16); }
    .tessary-button:hover { background: rgba(255,255,255,.16); border-radius: 6px; }
    .tessary-button:focus-visible { outline: 2px solid #fff; border-radius: 6px; }
    .tessary-bar.tessary-hidden { opacity: 0; }
    .tessary-button { width: 32px; height: 32px; border: 0; padding: 4px; background: none;
      color: inherit; cursor: pointer; }
    .tessary-button svg { width: 24px; height: 24px; }
    .tessary-time { font: 13px system-ui, sans-serif; flex: 1; }
    body.tessary-theater video { object-fit: contain; }
  `;
  bar.className = 'tessary-bar';

  const install = (element) => {
    video = element;
    document.head.appendChild(style);
    video.controls = false;
    const host = video.parentElement || document.body;
    if (getComputedStyle(host).position === 'static') host.style.position = 'relative';
    host.appendChild(bar);

    const play = button('play', '播放', () => window.tessaryTogglePlayback());
    const progress = document.createElement('input');
    progress.type = 'range';
    progress.className = 'tessary-progress';
    progress.min = '0';
    progress.step = 'any';
    progress.value = '0';
    progress.addEventListener('input', () => {
      if (isFinite(video.duration)) video.currentTime = Number(progress.value);
    });
    progress.addEventListener('click', (event) => event.stopPropagation());
    bar.appendChild(progress);
    const time = document.createElement('span');
    time.className = 'tessary-time';
    bar.appendChild(time);
    const mute = button('mute', '静音', () => window.tessaryToggleMute());
    const captions = button('captions', '字幕', () => window.tessaryToggleCaptions());
    const theaterButton = button('theater', '影院模式', () => post(theater ? 'standard' : 'theater') ||
      window.tessarySetTheaterMode(!theater));
    // The settings: the playback speeds, in a small panel above the button.
    const speeds = document.createElement('div');
    speeds.className = 'tessary-speeds tessary-hidden';
    const speedTitle = document.createElement('div');
    speedTitle.className = 'tessary-speeds-title';
    speedTitle.textContent = t('播放速度');
    speeds.appendChild(speedTitle);
    [0.5, 0.75, 1, 1.25, 1.5, 2].forEach((rate) => {
      const choice = document.createElement('button');
      choice.className = 'tessary-speed';
      choice.textContent = rate + '×';
      choice.addEventListener('click', (event) => {
        event.stopPropagation();
        video.playbackRate = rate;
        speeds.classList.add('tessary-hidden');
      });
      speeds.appendChild(choice);
    });
    const settings = button('settings', '播放速度', () => speeds.classList.toggle('tessary-hidden'));
    bar.appendChild(speeds);
    const full = button('fullscreen', '全屏', () => post('togglePlayerFullScreen'));
    setIcon(settings, icons.settings);
    setIcon(full, glyphs.fullScreen);

    const refresh = () => {
      setIcon(play, video.paused ? glyphs.play : glyphs.pause);
      speeds.querySelectorAll('.tessary-speed').forEach((choice) =>
        choice.classList.toggle('tessary-current', choice.textContent === video.playbackRate + '×'));
      play.title = t(video.paused ? '播放' : '暂停');
      if (isFinite(video.duration) && video.duration > 0) {
        progress.max = String(video.duration);
        if (document.activeElement !== progress) progress.value = String(video.currentTime);
      }
      setIcon(mute, video.muted ? icons.volumeOff : icons.volumeOn);
      const showing = Array.from(video.textTracks || []).some((track) => track.mode === 'showing');
      setIcon(captions, showing ? icons.captionsOn : icons.captionsOff);
      setIcon(theaterButton, theater ? icons.theaterOn : icons.theaterOff);
      const format = (s) => isFinite(s) ? Math.floor(s / 60) + ':' + String(Math.floor(s % 60)).padStart(2, '0') : '--:--';
      time.textContent = format(video.currentTime) + ' / ' + format(video.duration);
    };
    window.tessaryRefreshControls = refresh;

    ['play', 'pause', 'volumechange', 'timeupdate', 'durationchange', 'ratechange'].forEach((e) => video.addEventListener(e, refresh));
    video.addEventListener('playing', () => { post('playing'); sample(false); });
    video.addEventListener('pause', () => sample(false));
    video.addEventListener('ended', () => { sample(false); post('ended'); });
    video.addEventListener('seeking', () => sample(true));
    video.addEventListener('error', () => {
      if (video.error) post({ action: 'mediaError', code: video.error.code });
    });
    const reportAspect = () => {
      if (video.videoWidth > 0 && video.videoHeight > 0) {
        post({ action: 'aspectRatio', value: video.videoWidth / video.videoHeight });
      }
    };
    video.addEventListener('loadedmetadata', () => { reportAspect(); applyPendingSeek(); });
    video.addEventListener('resize', reportAspect);
    if (video.readyState >= 1) { reportAspect(); applyPendingSeek(); }
    if (video.error) post({ action: 'mediaError', code: video.error.code });

    let hideTimer = null;
    window.tessaryShowControls = () => {
      bar.classList.remove('tessary-hidden');
      clearTimeout(hideTimer);
      hideTimer = setTimeout(() => { if (!video.paused) bar.classList.add('tessary-hidden'); }, 3000);
    };
    document.addEventListener('mousemove', () => window.tessaryShowControls());
    refresh();
  };

  window.tessaryTogglePlayback = () => {
    if (!video) return;
    if (video.paused) video.play().catch(() => {}); else video.pause();
  };
  window.tessaryToggleMute = () => { if (video) video.muted = !video.muted; };
  window.tessaryToggleCaptions = () => {
    if (!video) return;
    const tracks = Array.from(video.textTracks || []);
    const showing = tracks.some((track) => track.mode === 'showing');
    tracks.forEach((track, i) => { track.mode = !showing && i === 0 ? 'showing' : 'disabled'; });
    if (window.tessaryRefreshControls) window.tessaryRefreshControls();
  };
  window.tessaryShowControls = () => {};
  window.tessarySetTheaterMode = (on) => {
    theater = !!on;
    document.documentElement.classList.toggle('tessary-theater', theater);
    if (document.body) document.body.classList.toggle('tessary-theater', theater);
    if (window.tessaryRefreshControls) window.tessaryRefreshControls();
  };
  window.tessarySetPlayerFullScreen = (on) => {
    document.documentElement.classList.toggle('tessary-full-screen', !!on);
  };
  window.tessarySetLanguage = (code) => { language = code; };
  window.tessarySeekBy = (seconds) => {
    if (!video || !isFinite(seconds)) return;
    const end = isFinite(video.duration) ? video.duration : Infinity;
    video.currentTime = Math.max(0, Math.min(end, video.currentTime + seconds));
  };
  window.tessarySeekTo = (seconds, autoPlay) => {
    window.tessaryPendingSeek = { seconds, autoPlay };
    return applyPendingSeek();
  };
  window.tessarySetPictureInPictureState = (state) => {
    document.documentElement.classList.toggle('tessary-picture-in-picture', state === 'active');
    if (state === 'active' && video) video.pause();
  };
  window.tessaryFinishPictureInPicture = (state) => {
    if (!video || !state) return;
    video.currentTime = state.currentTime;
    video.muted = !!state.muted;
    video.volume = state.volume;
    video.playbackRate = state.playbackRate;
    if (state.shouldPlay) video.play().catch(() => {});
  };
  window.tessaryStartWatchTime = (value) => {
    generation = value;
    lastSample = null;
    clearInterval(sampler);
    sampler = setInterval(() => {
      if (video && !video.paused && !video.ended) sample(false);
    }, 1000);
  };

  // Media through the application's relay: resolves with the bytes of one range.
  const documentID = Math.random().toString(36).slice(2);
  const requests = new Map();
  let nextRequest = 0;
  window.tessaryMediaFetch = (target, first, last) => new Promise((resolve, reject) => {
    const id = String(++nextRequest);
    requests.set(id, { resolve, reject, pieces: [] });
    send('tessaryMedia', {
      document: documentID, id, action: 'send', target, range: 'bytes=' + first + '-' + last,
    });
  });
  window.tessaryMediaAbort = (id) => {
    requests.delete(id);
    send('tessaryMedia', { document: documentID, id, action: 'abort' });
  };
  window.tessaryMediaReceive = (doc, id, event, fields) => {
    const request = requests.get(id);
    if (doc !== documentID || !request) return;
    if (event === 'data') {
      const text = atob(fields.data);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      request.pieces.push(bytes);
    } else if (event === 'load') {
      requests.delete(id);
      const total = request.pieces.reduce((n, p) => n + p.length, 0);
      const all = new Uint8Array(total);
      let at = 0;
      request.pieces.forEach((p) => { all.set(p, at); at += p.length; });
      request.resolve(all.buffer);
    } else if (event === 'error') {
      requests.delete(id);
      request.reject(Object.assign(new Error(fields.reason || 'media request failed'), { retryable: !!fields.retryable }));
    }
  };

  const find = () => {
    const element = document.querySelector('video');
    if (element && element !== video) install(element);
    return !!element;
  };
  if (!find()) {
    const observer = new MutationObserver(() => { if (find()) observer.disconnect(); });
    const start = () => observer.observe(document.documentElement, { childList: true, subtree: true });
    if (document.documentElement) start(); else document.addEventListener('DOMContentLoaded', start);
  }
})();
