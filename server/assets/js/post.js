'use strict';
// The page of one post: its comments are loaded from the server's API below the post, and
// "Load more" under them loads their next page. A first load that fails says so, as the watch
// page does, with a button that tries again. Without scripts the page links to its form
// with the comments written in.
(function () {
  var data = helpers.readJsonBlock('video_data');
  var section = document.getElementById('comments');
  if (!data || !section || !data.base_url || section.querySelector('.comments-loaded')) return;
  if (!section.querySelector('noscript')) return;

  function load(continuation) {
    var query = new URLSearchParams({
      format: 'html',
      hl: (data.preferences && data.preferences.locale) || 'en-US',
      ucid: data.ucid || ''
    });
    if (continuation) query.set('continuation', continuation);
    return fetch(data.base_url + '?' + query.toString()).then(function (answer) {
      if (!answer.ok) throw new Error('post comments: ' + answer.status);
      return answer.json();
    });
  }

  function html(json) {
    var holder = document.createElement('div');
    holder.className = 'comments-loaded';
    // Markup made by this server's comment templates, every outside text escaped there.
    holder.innerHTML = json.contentHtml || '';
    return holder;
  }

  section.addEventListener('click', function (event) {
    var link = event.target.closest && event.target.closest('a[data-load-more]');
    if (!link) return;
    event.preventDefault();
    var holder = link.closest('.pure-g') || link;
    link.removeAttribute('data-load-more');
    load(link.getAttribute('data-continuation'))
      .then(function (json) { holder.replaceWith(html(json)); })
      .catch(function () { link.setAttribute('data-load-more', ''); });
  });

  function start() {
    load('')
      .then(function (json) { section.replaceChildren(html(json)); })
      .catch(function () { helpers.showLoadFailure(section, start); });
  }
  start();
})();
