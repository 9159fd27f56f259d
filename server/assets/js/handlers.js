'use strict';
// Event handlers of the page layout. Pages carry no inline handlers: this script attaches them.
(function () {
  // A link of href "#" inside a form (the sign-out control) submits its form.
  document.querySelectorAll('form a[href="#"]').forEach(function (link) {
    link.addEventListener('click', function (event) {
      event.preventDefault();
      var form = link.closest('form');
      if (form) form.submit();
    });
  });
})();
