'use strict';
// Counts new uploads of the signed-in user's subscriptions in the top bar, from the server's
// event stream of notifications.
(function () {
  var texts = helpers.readJsonBlock('notification_data');
  var ticker = document.getElementById('notification_ticker');
  if (!texts || !ticker || typeof window.EventSource !== 'function') return;

  var source = new EventSource('/api/v1/auth/notifications');
  source.addEventListener('message', function (event) {
    var notification;
    try {
      notification = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    if (!notification || !notification.videoId) return;
    var count = document.getElementById('notification_count');
    if (!count) {
      count = document.createElement('span');
      count.id = 'notification_count';
      count.textContent = '0';
      ticker.replaceChildren(count, document.createTextNode(' '));
      var icon = document.createElement('i');
      icon.className = 'icon ion-ios-notifications';
      ticker.appendChild(icon);
    }
    count.textContent = String(Number(count.textContent) + 1);
    var template = notification.liveNow ? texts.live_upload_text : texts.upload_text;
    ticker.title = template.replace('`x`', notification.author || '');
  });
})();
