'use strict';
// The owner's controls on the entries of a playlist page: a remove button takes its entry out
// of the playlist without leaving the page. Without this script the buttons' forms post and
// come back to the page.
(function () {
  var data = window.helpers && window.helpers.readJsonBlock('playlist_data');
  if (!data) return;

  function remove(button) {
    var card = button.closest('.pure-u-1');
    var url = '/playlist_ajax?action=remove_video&redirect=false' +
      '&set_video_id=' + encodeURIComponent(button.getAttribute('data-index')) +
      '&playlist_id=' + encodeURIComponent(button.getAttribute('data-plid'));
    button.disabled = true;
    var request = new XMLHttpRequest();
    request.open('POST', url);
    request.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
    request.onload = function () {
      if (request.status === 200 && card) card.remove();
      else button.disabled = false;
    };
    request.onerror = function () {
      button.disabled = false;
    };
    // The token is form-encoded already.
    request.send('csrf_token=' + data.csrf_token);
  }

  document.querySelectorAll('button[data-onclick="remove_playlist_item"]').forEach(function (button) {
    button.addEventListener('click', function (event) {
      event.preventDefault();
      remove(button);
    });
  });
})();
