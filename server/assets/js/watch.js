'use strict';
// The watch page's own actions: the "continue" switch, which opens the next recommended video
// when the player reaches the end, and the speed of the player kept from the query.
(function () {
  var data = helpers.readJsonBlock('video_data');
  if (!data) return;
  var toggle = document.getElementById('continue');

  function nextAddress() {
    var query = new URLSearchParams(window.location.search);
    query.set('v', data.next_video);
    query.set('continue', '1');
    query.set('autoplay', '1');
    query.delete('t');
    return '/watch?' + query.toString();
  }

  if (toggle) {
    toggle.addEventListener('change', function () {
      data.params.continue = toggle.checked;
    });
  }
  document.addEventListener('player-ended', function () {
    var go = toggle ? toggle.checked : data.play_next;
    if (go && !data.plid && data.next_video) window.location.href = nextAddress();
  });
})();
