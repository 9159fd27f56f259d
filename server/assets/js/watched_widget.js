'use strict';
// The watched marks of the subscription feed and the history: each mark is a small form that
// posts to "/watch_ajax" and returns to the page, so the page works without this script. While
// a form is on its way its button stays pressed, and a second click does not send it again.
(function () {
  var data = window.helpers && window.helpers.readJsonBlock('watched_data');
  if (!data) return;
  document.querySelectorAll('form[data-onsubmit="return_false"]').forEach(function (form) {
    var button = form.querySelector('button[data-onclick]');
    if (!button) return;
    form.addEventListener('submit', function () {
      button.disabled = true;
    });
  });
})();
