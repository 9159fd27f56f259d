'use strict';
// Paged lists: the arrow keys follow the page links (left the previous page, right the next;
// the other way round on right-to-left pages), unless a text field has the focus.
(function () {
  var data = helpers.readJsonBlock('pagination-data');
  if (!data) return;
  document.addEventListener('keydown', function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    var target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
    var forward = event.key === (data.is_rtl ? 'ArrowLeft' : 'ArrowRight');
    var backward = event.key === (data.is_rtl ? 'ArrowRight' : 'ArrowLeft');
    if (!forward && !backward) return;
    var link = document.querySelector(forward ? '.page-next-container a' : '.page-prev-container a');
    if (link) window.location.href = link.href;
  });
})();
