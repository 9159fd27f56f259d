'use strict';
// The subscribe button: while its form is on its way, the button says what it does next. The
// form itself is a plain post that returns to the page, so the page works without this.
(function () {
  var data = window.helpers && window.helpers.readJsonBlock('subscribe_data');
  var button = document.getElementById('subscribe');
  if (!data || !button) return;
  var form = button.closest('form');
  if (!form) return;
  form.addEventListener('submit', function () {
    button.disabled = true;
  });
})();
