'use strict';
// Helpers shared by the page scripts.
var helpers = window.helpers || {
  // The object in the JSON block with the given id, or null.
  readJsonBlock: function (id) {
    var element = document.getElementById(id);
    if (!element) return null;
    try {
      return JSON.parse(element.textContent);
    } catch (e) {
      return null;
    }
  },

  // Puts in `section` the words of a load that failed (its "data-failure-text") and a button
  // (its "data-retry-text") that calls `retry` once.
  showLoadFailure: function (section, retry) {
    section.replaceChildren(helpers.failureBox(section, retry));
  },

  // The box of showLoadFailure, for the caller to place.
  failureBox: function (section, retry) {
    var box = document.createElement('div');
    box.className = 'h-box v-box comments-failed';
    var line = document.createElement('p');
    line.textContent = section.getAttribute('data-failure-text') || '';
    var again = document.createElement('button');
    again.type = 'button';
    again.className = 'pure-button';
    again.textContent = section.getAttribute('data-retry-text') || '';
    again.addEventListener('click', function () {
      again.disabled = true;
      retry();
    });
    box.appendChild(line);
    box.appendChild(again);
    return box;
  }
};
window.helpers = helpers;
