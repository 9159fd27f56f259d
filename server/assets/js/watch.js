'use strict';
// The watch page's own actions: the "continue" switch, which opens the next recommended video
// when the player reaches the end, the speed of the player kept from the query, and, for a
// video opened in a playlist or a mix, the list's panel: its entries from the playlist or mix
// API, this video's entry marked and scrolled into view, every entry's link keeping this page's
// parameters, and the next entry opened when the player reaches the end.
(function () {
  var data = helpers.readJsonBlock('video_data');
  if (!data) return;
  var toggle = document.getElementById('continue');
  var nextInList = null;

  function nextAddress() {
    var query = new URLSearchParams(window.location.search);
    query.set('v', data.next_video);
    query.set('continue', '1');
    query.set('autoplay', '1');
    query.delete('t');
    return '/watch?' + query.toString();
  }

  // The address of a panel entry with this page's parameters (quality, mode, local relay and
  // the like), the entry's own video, list and position in place of this page's.
  function entryAddress(link) {
    var entry = new URL(link.href, window.location.href).searchParams;
    var query = new URLSearchParams(window.location.search);
    ['v', 'list', 'index', 't', 'autoplay', 'continue'].forEach(function (name) { query.delete(name); });
    entry.forEach(function (value, name) { query.set(name, value); });
    return '/watch?' + query.toString();
  }

  function videoOf(item) {
    var link = item.querySelector('a[href]');
    return link ? new URL(link.href, window.location.href).searchParams.get('v') : null;
  }

  function showList(panel, html) {
    // Markup made by this server's panel writer, every outside text escaped there.
    panel.innerHTML = html;
    var items = Array.prototype.slice.call(panel.querySelectorAll('li'));
    items.forEach(function (item) {
      var link = item.querySelector('a[href]');
      if (link) link.href = entryAddress(link);
    });
    var at = -1;
    var position = typeof data.index === 'number' ? String(data.index) : null;
    items.forEach(function (item, i) {
      if (videoOf(item) !== data.id) return;
      var link = item.querySelector('a[href]');
      var index = new URL(link.href, window.location.href).searchParams.get('index');
      if (at < 0 || (position !== null && index === position)) at = i;
    });
    if (at < 0) return;
    var current = items[at];
    current.classList.add('pure-menu-selected');
    current.querySelector('a[href]').setAttribute('aria-current', 'true');
    var box = current.closest('.pure-menu-scrollable');
    if (box) box.scrollTop += current.getBoundingClientRect().top - box.getBoundingClientRect().top;
    // The next entry that names its channel: one without is a video the platform took away.
    for (var i = at + 1; i < items.length && !nextInList; i++) {
      var author = items[i].querySelector('b');
      if (author && author.textContent.trim() && videoOf(items[i]) !== data.id) {
        nextInList = items[i].querySelector('a[href]').href;
      }
    }
  }

  function loadList(panel) {
    var mix = /^(RD|OLAK5uy_)/.test(data.plid);
    var query = new URLSearchParams({ continuation: data.id, format: 'html' });
    if (!mix && typeof data.index === 'number') query.set('index', String(data.index));
    if (data.params && data.params.listen) query.set('listen', '1');
    var base = mix ? '/api/v1/mixes/' : '/api/v1/playlists/';
    fetch(base + encodeURIComponent(data.plid) + '?' + query.toString())
      .then(function (answer) {
        if (!answer.ok) throw new Error('playlist: ' + answer.status);
        return answer.json();
      })
      .then(function (json) { showList(panel, json.playlistHtml || ''); })
      .catch(function () { panel.replaceChildren(); });
  }

  var panel = document.getElementById('playlist');
  if (panel && data.plid) loadList(panel);

  if (toggle) {
    toggle.addEventListener('change', function () {
      data.params.continue = toggle.checked;
    });
  }
  document.addEventListener('player-ended', function () {
    if (data.plid) {
      if (nextInList) {
        var next = new URL(nextInList, window.location.href);
        next.searchParams.set('autoplay', '1');
        window.location.href = next.pathname + next.search;
      }
      return;
    }
    var go = toggle ? toggle.checked : data.play_next;
    if (go && data.next_video) window.location.href = nextAddress();
  });
})();
