'use strict';
// Keeps the theme of open pages in step: when another tab switches it, this one follows.
(function () {
  var toggle = document.getElementById('toggle_theme');
  if (!toggle) return;

  function apply(mode) {
    var body = document.body;
    body.classList.remove('dark-theme', 'light-theme', 'no-theme');
    body.classList.add((mode || 'no') + '-theme');
    var icon = toggle.querySelector('i');
    if (icon) icon.className = mode === 'dark' ? 'icon ion-ios-sunny' : 'icon ion-ios-moon';
  }

  toggle.addEventListener('click', function () {
    var pref = document.getElementById('dark_mode_pref');
    var current = pref ? pref.textContent : '';
    try {
      window.localStorage.setItem('dark_mode', current === 'dark' ? 'light' : 'dark');
    } catch (e) {
      // Storage may be switched off; the server's answer still changes the theme.
    }
  });

  window.addEventListener('storage', function (event) {
    if (event.key === 'dark_mode') apply(event.newValue);
  });
})();
