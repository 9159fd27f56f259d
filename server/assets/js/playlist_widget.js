'use strict';
// The playlist controls that work without leaving the page: the remove button on each entry of
// the owner's playlist page, the add button on each video of the add-items page, and the watch
// page's add-to-playlist form. Without this script their forms post and come back.
(function () {
  var data = window.helpers && window.helpers.readJsonBlock('playlist_data');
  if (!data) return;

  // Posts one action and calls back with whether it was done.
  function post(params, done) {
    var url = '/playlist_ajax?redirect=false';
    Object.keys(params).forEach(function (name) {
      url += '&' + name + '=' + encodeURIComponent(params[name]);
    });
    var request = new XMLHttpRequest();
    request.open('POST', url);
    request.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
    request.onload = function () {
      done(request.status === 200);
    };
    request.onerror = function () {
      done(false);
    };
    // The token is form-encoded already.
    request.send('csrf_token=' + data.csrf_token);
  }

  // The header's count follows each removal: "counts" holds its text for every count from
  // the one the page was made with down.
  var removed = 0;
  function countRemoval() {
    var counts = data.counts || [];
    var shown = document.querySelector('.playlist-count');
    removed += 1;
    if (shown && removed < counts.length) shown.textContent = counts[removed];
  }

  function remove(button) {
    var card = button.closest('.pure-u-1');
    button.disabled = true;
    post({
      action: 'remove_video',
      set_video_id: button.getAttribute('data-index'),
      playlist_id: button.getAttribute('data-plid')
    }, function (ok) {
      if (ok) countRemoval();
      if (ok && card) card.remove();
      else button.disabled = false;
    });
  }

  // What became of an addition, in a line after the button that a screen reader reads out.
  function tell(button, ok) {
    var line = button.parentNode.querySelector('.playlist-add-result');
    if (!line) {
      line = document.createElement('span');
      line.className = 'playlist-add-result';
      line.setAttribute('role', 'status');
      button.parentNode.insertBefore(line, button.nextSibling);
    }
    line.textContent = ' ' + (ok ? data.added : data.not_added);
    line.classList.toggle('failed', !ok);
  }

  // The button shows a tick once its video is in the playlist and a cross when it could not be
  // added; it can add it once more.
  function add(button, plid) {
    var icon = button.querySelector('i');
    button.disabled = true;
    post({ action: 'add_video', video_id: button.getAttribute('data-id'), playlist_id: plid }, function (ok) {
      button.disabled = false;
      if (icon) icon.className = ok ? 'icon ion-md-checkmark' : 'icon ion-md-close';
      tell(button, ok);
    });
  }

  function onClick(selector, handler) {
    document.querySelectorAll('button[data-onclick="' + selector + '"]').forEach(function (button) {
      button.addEventListener('click', function (event) {
        event.preventDefault();
        handler(button);
      });
    });
  }

  // The pages name this script before the entries it serves: attach once they are all there.
  function attach() {
    onClick('remove_playlist_item', remove);
    onClick('add_playlist_item', function (button) {
      add(button, button.getAttribute('data-plid'));
    });
    onClick('add_playlist_video', function (button) {
      var select = button.form && button.form.querySelector('select[name="playlist_id"]');
      if (select) add(button, select.value);
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', attach);
  else attach();
})();
