// The application's player skin for the local server's embed page. It draws a control bar over
// the page's video, provides the page functions the application calls (window.tessary*), and
// reports playback to the application on the "detailPlayback" channel. The page's player takes
// its ranged media requests through the application's relay ("tessaryMedia").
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
    pictureInPicture: svg('M3 5h18a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1zm1 2v10h16V7H4z' +
      'm8 4h6v5h-6z'),
  };
  let language = window.tessaryLanguage || 'zh-Hans';
  // The controls' texts in the languages the application translates with tables of its own;
  // the others come from its catalogues (window.tessaryAdditionalStrings). The Chinese source
  // text is each text's key.
  const builtInStrings = {
    'zh-Hant': {
      '播放': '播放', '暂停': '暫停', '静音': '靜音', '字幕': '字幕', '影院模式': '影院模式',
      '播放速度': '播放速度', '画中画': '畫中畫', '全屏': '全屏',
    },
    en: {
      '播放': 'Play', '暂停': 'Pause', '静音': 'Mute', '字幕': 'Captions', '影院模式': 'Theater Mode',
      '播放速度': 'Playback Speed', '画中画': 'Picture in Picture', '全屏': 'Full Screen',
    },
    ja: {
      '播放': '再生', '暂停': '一時停止', '静音': 'ミュート', '字幕': '字幕', '影院模式': 'シアターモード',
      '播放速度': '再生速度', '画中画': 'ピクチャ・イン・ピクチャ', '全屏': '全画面表示',
    },
  };
  const t = (text) => ((window.tessaryAdditionalStrings || {})[language] || {})[text] ||
    (builtInStrings[language] || {})[text] || text;
  // The controls' fixed texts, set again when the language changes: [element, property, text].
  const texts = [];
  const label = (element, property, text) => {
    texts.push([element, property, text]);
    element[property] = t(text);
  };

  // The application's view runs this script with its message token in scope and takes only
  // messages that carry it; the token never becomes a global of the page.
  const token = typeof tessaryMessageToken === 'string' ? tessaryMessageToken : '';
  const send = (channel, body) => {
    try { window.webkit.messageHandlers[channel].postMessage({ token, body }); } catch (e) { /* not in the app */ }
  };
  const post = (body) => send('detailPlayback', body);

  let video = null;
  // Whether the page means to play: its autoplay until the video plays or is paused.
  let wantsPlay = false;
  // Picture in picture: 'inactive', 'requested' (the application prepares the window) or 'active'.
  let pictureInPicture = 'inactive';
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
  const button = (name, text, action) => {
    const b = document.createElement('button');
    b.className = 'tessary-button tessary-' + name;
    if (text) label(b, 'title', text);
    b.addEventListener('click', (event) => { event.stopPropagation(); action(); });
    bar.appendChild(b);
    return b;
  };
  const setIcon = (b, svg) => { b.innerHTML = svg; };
  // A message of the application over the video, for a few seconds.
  const message = document.createElement('div');
  message.className = 'tessary-message tessary-hidden';
  message.setAttribute('role', 'status');
  let messageTimer = null;
  const showMessage = (text) => {
    message.textContent = text;
    message.classList.remove('tessary-hidden');
    clearTimeout(messageTimer);
    messageTimer = setTimeout(() => message.classList.add('tessary-hidden'), 5000);
  };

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
    .tessary-message { position: absolute; left: 50%; top: 16px; transform: translateX(-50%); max-width: 80%;
      padding: 8px 14px; border-radius: 8px; background: rgba(28,28,30,.92); color: #fff; text-align: center;
      font: 13px system-ui, sans-serif; z-index: 2147483647; }
    .tessary-message.tessary-hidden { display: none; }
    body.tessary-theater video { object-fit: contain; }
    /* The application tells a failed stream in its own player status. */
    .vjs-error-display { display: none !important; }
  `;
  bar.className = 'tessary-bar';

  const install = (element) => {
    video = element;
    wantsPlay = video.autoplay || !video.paused;
    video.addEventListener('play', () => {
      wantsPlay = true;
      // The window plays the video meanwhile.
      if (pictureInPicture === 'active') video.pause();
    });
    video.addEventListener('pause', () => { if (pictureInPicture !== 'active') wantsPlay = false; });
    document.head.appendChild(style);
    video.controls = false;
    const host = video.parentElement || document.body;
    if (getComputedStyle(host).position === 'static') host.style.position = 'relative';
    host.appendChild(bar);
    host.appendChild(message);

    // Its text follows the state (refresh).
    const play = button('play', null, () => window.tessaryTogglePlayback());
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
    label(speedTitle, 'textContent', '播放速度');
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
    const pip = button('picture-in-picture', '画中画', () => window.tessaryRequestPictureInPicture());
    setIcon(pip, glyphs.pictureInPicture);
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
  // Hands the video to the application's picture-in-picture player with where it stands.
  // A second request while the window is open (or opening) closes it.
  window.tessaryRequestPictureInPicture = () => {
    if (!video) return;
    if (pictureInPicture !== 'inactive') {
      post({ action: 'stopPictureInPicture' });
      return;
    }
    const pending = window.tessaryPendingSeek;
    const shouldPlay = !video.ended && (!video.paused || wantsPlay || !!(pending && pending.autoPlay));
    pictureInPicture = 'requested';
    post({ action: 'pictureInPicture', state: {
      currentTime: video.currentTime, shouldPlay, muted: video.muted,
      volume: video.volume, playbackRate: video.playbackRate,
    } });
  };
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
  window.tessarySetLanguage = (code) => {
    language = code;
    texts.forEach(([element, property, text]) => { element[property] = t(text); });
    if (window.tessaryRefreshControls) window.tessaryRefreshControls();
  };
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
    pictureInPicture = state === 'active' ? 'active' : 'inactive';
    document.documentElement.classList.toggle('tessary-picture-in-picture', state === 'active');
    if (state === 'active' && video) video.pause();
  };
  // The application's picture-in-picture window closed (or never opened): { state, message }.
  // The video goes on where the window left it, playing or paused as there; a message says why
  // the window could not play.
  window.tessaryFinishPictureInPicture = (finished) => {
    pictureInPicture = 'inactive';
    document.documentElement.classList.remove('tessary-picture-in-picture');
    if (finished && finished.message) showMessage(finished.message);
    const state = finished && finished.state;
    if (!video || !state) return;
    // The page has the video again: its controls show.
    window.tessaryShowControls();
    wantsPlay = !!state.shouldPlay;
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

  // Media through the application's relay. A transfer names a local stream address and a byte
  // range; the relay answers with "headers", then "data" pieces in Base64, then "load" or
  // "error" (window.tessaryMediaReceive).
  const documentID = Math.random().toString(36).slice(2);
  const transfers = new Map();
  let nextTransfer = 0;
  const relayAvailable = () => {
    try { return !!window.webkit.messageHandlers.tessaryMedia; } catch (e) { return false; }
  };
  const startTransfer = (target, range, events) => {
    const id = String(++nextTransfer);
    transfers.set(id, events);
    send('tessaryMedia', { document: documentID, id, action: 'send', target, range });
    return id;
  };
  const abortTransfer = (id) => {
    if (!transfers.delete(id)) return;
    send('tessaryMedia', { document: documentID, id, action: 'abort' });
  };
  const decode = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  window.tessaryMediaReceive = (doc, id, event, fields) => {
    const events = transfers.get(id);
    if (doc !== documentID || !events) return;
    if (event === 'load' || event === 'error') transfers.delete(id);
    const handle = events[event];
    if (handle) handle(fields || {});
  };

  // The bytes of one range, as a promise.
  window.tessaryMediaFetch = (target, first, last) => new Promise((resolve, reject) => {
    const pieces = [];
    startTransfer(target, 'bytes=' + first + '-' + last, {
      data: (fields) => pieces.push(decode(fields.data)),
      load: () => {
        const all = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
        let at = 0;
        pieces.forEach((p) => { all.set(p, at); at += p.length; });
        resolve(all.buffer);
      },
      error: (fields) => reject(Object.assign(new Error(fields.reason || 'media request failed'),
        { retryable: !!fields.retryable })),
    });
  });

  // The embed page's player asks for its media with XMLHttpRequest: the index, initialisation
  // and segments of a DASH manifest as byte ranges, and the start of a stream without a range
  // to tell its container. A GET of a local stream address that wants its bytes (an
  // ArrayBuffer, or text of the "x-user-defined" charset) goes through the relay instead of the
  // server's playback proxy, and behaves to the player as the browser's own request would: a
  // range in one transfer answered 206, a whole stream in transfers of `wholePiece` bytes
  // answered 200. A request the relay declines, or that fails on the way to the media host
  // before its answer starts, goes to the server after all; every other request is the
  // browser's own.
  const NativeRequest = window.XMLHttpRequest;
  const exactRange = /^bytes=\d+-\d+$/;
  const streamPaths = ['/videoplayback', '/companion/videoplayback'];
  const wholePiece = 8 * 1024 * 1024;
  const asked = new WeakMap();
  const relayed = new WeakMap();
  const streamTarget = (method, url) => {
    if (String(method).toUpperCase() !== 'GET') return null;
    let address;
    try { address = new URL(url, document.baseURI); } catch (e) { return null; }
    if (address.origin !== location.origin || !streamPaths.includes(address.pathname)) return null;
    return { target: address.pathname + address.search, url: address.href, range: null, mime: '' };
  };
  const progress = (type, loaded, total) =>
    new ProgressEvent(type, { lengthComputable: total > 0, loaded, total });
  class RelayedRequest extends NativeRequest {
    open(method, url, async) {
      relayed.delete(this);
      const stream = arguments.length < 3 || async ? streamTarget(method, url) : null;
      if (stream) asked.set(this, stream); else asked.delete(this);
      return super.open(...arguments);
    }
    setRequestHeader(name, value) {
      const stream = asked.get(this);
      if (stream && String(name).toLowerCase() === 'range') stream.range = String(value);
      return super.setRequestHeader(name, value);
    }
    overrideMimeType(mime) {
      const stream = asked.get(this);
      if (stream) stream.mime = String(mime);
      return super.overrideMimeType(mime);
    }
    send(body) {
      const stream = asked.get(this);
      asked.delete(this);
      const text = this.responseType === '' && stream && /charset=x-user-defined/i.test(stream.mime);
      if (!stream || !(this.responseType === 'arraybuffer' || text) ||
          (stream.range !== null && !exactRange.test(stream.range)) || !relayAvailable()) {
        return super.send(body);
      }
      const whole = stream.range === null;
      const state = { readyState: 1, status: 0, statusText: '', headers: '', response: null, text: text ? '' : null,
        bytes: null, received: 0, total: 0, url: stream.url, id: null, timer: null };
      relayed.set(this, state);
      const change = (readyState) => {
        state.readyState = readyState;
        this.dispatchEvent(new Event('readystatechange'));
      };
      const finish = (type) => {
        clearTimeout(state.timer);
        if (type !== 'load') {
          state.status = 0;
          state.text = text ? '' : null;
        }
        state.bytes = null;
        change(4);
        this.dispatchEvent(progress(type, state.received, state.total));
        this.dispatchEvent(progress('loadend', state.received, state.total));
      };
      // Not for the relay: the server's playback proxy answers it.
      const toServer = () => {
        relayed.delete(this);
        clearTimeout(state.timer);
        super.send(body);
      };
      const events = {
        headers: (fields) => {
          if (state.readyState > 1) return;
          if (whole) {
            const total = /\/(\d+)$/.exec(fields.range || '');
            if (!total) {
              abortTransfer(state.id);
              return toServer();
            }
            state.status = 200;
            state.statusText = 'OK';
            state.total = Number(total[1]);
            state.headers = 'content-length: ' + state.total + '\r\n';
          } else {
            state.status = fields.status;
            state.statusText = 'Partial Content';
            state.total = fields.length;
            state.headers = 'content-length: ' + fields.length + '\r\n' +
              (fields.range ? 'content-range: ' + fields.range + '\r\n' : '');
          }
          state.bytes = new Uint8Array(state.total);
          change(2);
        },
        data: (fields) => {
          const raw = atob(fields.data);
          if (!state.bytes || state.received + raw.length > state.bytes.length) return;
          for (let i = 0; i < raw.length; i++) state.bytes[state.received + i] = raw.charCodeAt(i);
          state.received += raw.length;
          if (text) state.text += raw;
          change(3);
          this.dispatchEvent(progress('progress', state.received, state.total));
        },
        load: () => {
          if (!state.bytes) return finish('error');
          if (whole && state.received < state.total) {
            const last = Math.min(state.total, state.received + wholePiece) - 1;
            state.id = startTransfer(stream.target, 'bytes=' + state.received + '-' + last, events);
            return undefined;
          }
          state.response = text ? state.text : state.received === state.bytes.length ? state.bytes.buffer
            : state.bytes.slice(0, state.received).buffer;
          return finish('load');
        },
        error: (fields) => {
          // Declined, or failed on the way to the media host before any answer: the server's
          // playback proxy takes the request, once (its answer does not come back here).
          if ((fields.reason === 'invalid request' || fields.retryable) && state.readyState === 1) return toServer();
          return finish('error');
        },
      };
      state.id = startTransfer(stream.target, whole ? 'bytes=0-' + (wholePiece - 1) : stream.range, events);
      if (this.timeout > 0) {
        state.timer = setTimeout(() => {
          abortTransfer(state.id);
          finish('timeout');
        }, this.timeout);
      }
      this.dispatchEvent(progress('loadstart', 0, 0));
      return undefined;
    }
    abort() {
      const state = relayed.get(this);
      if (!state) return super.abort();
      if (state.readyState !== 4 && transfers.has(state.id)) {
        abortTransfer(state.id);
        clearTimeout(state.timer);
        state.status = 0;
        state.bytes = null;
        state.readyState = 4;
        this.dispatchEvent(new Event('readystatechange'));
        this.dispatchEvent(progress('abort', 0, 0));
        this.dispatchEvent(progress('loadend', 0, 0));
      }
      state.readyState = 0;
      return undefined;
    }
    get readyState() { const s = relayed.get(this); return s ? s.readyState : super.readyState; }
    get status() { const s = relayed.get(this); return s ? s.status : super.status; }
    get statusText() { const s = relayed.get(this); return s ? s.statusText : super.statusText; }
    get response() {
      const s = relayed.get(this);
      if (!s) return super.response;
      return s.text !== null ? s.text : s.response;
    }
    get responseText() {
      const s = relayed.get(this);
      if (!s) return super.responseText;
      if (s.text === null) throw new DOMException('The response is no text', 'InvalidStateError');
      return s.text;
    }
    get responseURL() { const s = relayed.get(this); return s ? s.url : super.responseURL; }
    getAllResponseHeaders() {
      const s = relayed.get(this);
      if (!s) return super.getAllResponseHeaders();
      return s.readyState >= 2 ? s.headers : '';
    }
    getResponseHeader(name) {
      const s = relayed.get(this);
      if (!s) return super.getResponseHeader(name);
      const wanted = String(name).toLowerCase() + ': ';
      const line = s.readyState >= 2 && s.headers.split('\r\n').find((l) => l.startsWith(wanted));
      return line ? line.slice(wanted.length) : null;
    }
  }
  window.XMLHttpRequest = RelayedRequest;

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
