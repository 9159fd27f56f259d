'use strict';
// Turns the page's <video id="player"> into a video.js player: buffer settings from the
// "config" block, the player options of the page ("video_data": params), quality selection
// (the progressive sources' labels, or the levels of a DASH or live manifest), captions, and a
// message in the player's box ("data-failure-text") when its sources fail, kept until the
// player is given another source.
(function () {
  var element = document.getElementById('player');
  if (!element || typeof window.videojs !== 'function') return;
  var videojs = window.videojs;

  var config = helpers.readJsonBlock('config') || {};
  var pageData = helpers.readJsonBlock('video_data') || {};
  var playerData = helpers.readJsonBlock('player_data') || {};
  var params = pageData.params || {};

  var buffer = config.videojs || {};
  if (videojs.Vhs) {
    if (typeof buffer.goal_buffer_length === 'number') videojs.Vhs.GOAL_BUFFER_LENGTH = buffer.goal_buffer_length;
    if (typeof buffer.max_goal_buffer_length === 'number')
      videojs.Vhs.MAX_GOAL_BUFFER_LENGTH = buffer.max_goal_buffer_length;
  }

  var sources = Array.prototype.slice.call(element.querySelectorAll('source'));
  var manifest = sources.some(function (source) {
    var type = source.getAttribute('type') || '';
    return type === 'application/dash+xml' || type === 'application/x-mpegURL';
  });

  var options = {
    preload: params.preload ? 'auto' : 'none',
    playbackRates: [0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0],
    html5: {
      preloadTextTracks: false,
      vhs: { overrideNative: !videojs.browser.IS_ANY_SAFARI }
    },
    controlBar: {
      children: ['playToggle', 'volumePanel', 'currentTimeDisplay', 'timeDivider', 'durationDisplay',
                 'progressControl', 'remainingTimeDisplay', 'customControlSpacer', 'subsCapsButton', 'audioTrackButton',
                 'playbackRateMenuButton', 'fullscreenToggle']
    }
  };
  // The page's language as video.js's translation names it ("data-language"; that file is loaded).
  // Two texts a screen reader hears are added to it: the description of the modal windows, which
  // video.js asks for with a full stop its translations do not have, and the quality menu's
  // button, whose plug-in has no translations ("data-quality-text", the page's own).
  var language = element.getAttribute('data-language');
  if (language) {
    options.language = language;
    var known = (videojs.options.languages || {})[language.toLowerCase()] || {};
    var added = {};
    if (known['This is a modal window']) added['This is a modal window.'] = known['This is a modal window'];
    if (element.getAttribute('data-quality-text'))
      added['Open quality selector menu'] = element.getAttribute('data-quality-text');
    videojs.addLanguage(language, added);
  }
  if (playerData.aspect_ratio) options.aspectRatio = playerData.aspect_ratio;
  else options.fill = true;

  var failureText = element.getAttribute('data-failure-text') || '';
  var player = videojs(element, options);
  window.player = player;

  // When nothing can be played the player says so in its box in the page's words: every error
  // of the player is told with the page's text before its error display opens. The failure stays
  // while the player holds the source that failed: a failed DASH manifest is followed by another
  // "loadstart" of the same source, on which the player would clear its error and wait for ever.
  var failure = null;
  videojs.hook('beforeerror', function (target, error) {
    if (target !== player) return error;
    if (error === null) {
      if (failure && failure.source === player.currentSrc()) return failure.error;
      failure = null;
      return null;
    }
    if (failureText) error = { code: (error && error.code) || 4, message: failureText };
    failure = { source: player.currentSrc(), error: error };
    return error;
  });

  // The media element raises no error of its own when every <source> child fails: each failed
  // child raises one, which does not bubble, and the element waits for another child. The last
  // child's failure is the player's.
  element.addEventListener('error', function (event) {
    var source = event.target;
    if (!source || source.tagName !== 'SOURCE') return;
    var children = element.querySelectorAll('source');
    if (children[children.length - 1] === source || element.networkState === 3) player.error({ code: 4 });
  }, true);

  player.ready(function () {
    if (typeof params.volume === 'number') player.volume(Math.max(0, Math.min(100, params.volume)) / 100);
    if (typeof params.speed === 'number' && params.speed > 0) player.playbackRate(params.speed);
    if (params.video_loop) player.loop(true);
    if (typeof params.video_start === 'number' && params.video_start > 0) player.currentTime(params.video_start);

    if (manifest) {
      if (typeof player.qualityLevels === 'function' && typeof player.httpSourceSelector === 'function') {
        player.qualityLevels();
        player.httpSourceSelector();
      }
    } else if (videojs.getComponent('QualitySelector')) {
      player.controlBar.addChild('QualitySelector', {}, player.controlBar.children().length - 1);
    }
    if (typeof player.mobileUi === 'function' && videojs.browser.IS_ANDROID) player.mobileUi();

    if (playerData.preferred_caption_found) {
      var tracks = player.textTracks();
      for (var i = 0; i < tracks.length; i++) {
        if (tracks[i].kind === 'captions') {
          tracks[i].mode = 'showing';
          break;
        }
      }
    }
  });

  // A source whose end is reached plays the next one of the page's series, when it has one.
  player.on('ended', function () {
    document.dispatchEvent(new CustomEvent('player-ended', { detail: { videoId: playerData.videoId } }));
  });
})();
