'use strict';
// Watched markers of the item cards: a watched video's indicator bar spans its thumbnail. The
// page's "pagination-data" block says which way the page reads.
(function () {
  var data = (window.helpers && window.helpers.readJsonBlock('pagination-data')) || {};
  document.querySelectorAll('.watched-indicator').forEach(function (indicator) {
    indicator.style.width = '100%';
    if (data.is_rtl) indicator.style.direction = 'rtl';
  });
})();
