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
  }
};
window.helpers = helpers;
