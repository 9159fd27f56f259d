'use strict';
// Paged lists: the arrow keys follow the page links (left the previous page, right the next;
// the other way round on right-to-left pages), unless a text field has the focus. Loaded in
// the head, before the page's other scripts: it reads the page only when a key is pressed.
(function () {
  function directions() {
    var element = document.getElementById('pagination-data');
    var rtl = false;
    try {
      rtl = !!(element && JSON.parse(element.textContent).is_rtl);
    } catch (e) {
      rtl = false;
    }
    return rtl ? { forward: 'ArrowLeft', backward: 'ArrowRight' } : { forward: 'ArrowRight', backward: 'ArrowLeft' };
  }

  document.addEventListener('keydown', function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    var target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
    var keys = directions();
    if (event.key !== keys.forward && event.key !== keys.backward) return;
    var selector = event.key === keys.forward ? '.page-next-container a' : '.page-prev-container a';
    var link = document.querySelector(selector);
    if (link) window.location.href = link.href;
  });
})();
