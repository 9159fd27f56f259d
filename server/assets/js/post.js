'use strict';
// The page of one post: with scripts on, its comments are loaded from the server's comment API
// below the post, by the loader comments.js leaves (which also opens their replies and loads
// their next pages). A first load that fails says so, as the watch page does, with a button that
// tries again. Without scripts the page links to its form with the comments written in, and
// those are not loaded again.
(function () {
  var section = document.getElementById('comments');
  if (!window.commentSection || !section || !section.querySelector('noscript')) return;

  function start() {
    window.commentSection.load('youtube').catch(function () { helpers.showLoadFailure(section, start); });
  }
  start();
})();
