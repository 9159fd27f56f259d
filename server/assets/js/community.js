'use strict';
// The community page: "Load more" under the posts loads the next page of posts from the
// server's API in place of the link. Without scripts the page shows its first page of posts.
(function () {
  var data = helpers.readJsonBlock('community_data');
  var section = document.getElementById('comments');
  if (!data || !section) return;

  section.addEventListener('click', function (event) {
    var link = event.target.closest && event.target.closest('a[data-load-more]');
    if (!link) return;
    event.preventDefault();
    var holder = link.closest('.pure-g') || link;
    var query = new URLSearchParams({
      format: 'html',
      hl: (data.preferences && data.preferences.locale) || 'en-US',
      continuation: link.getAttribute('data-continuation') || ''
    });
    if (data.preferences && data.preferences.thin_mode) query.set('thin_mode', 'true');
    link.removeAttribute('data-load-more');
    fetch('/api/v1/channels/' + encodeURIComponent(data.ucid) + '/community?' + query.toString())
      .then(function (answer) {
        if (!answer.ok) throw new Error('community: ' + answer.status);
        return answer.json();
      })
      .then(function (json) {
        var next = document.createElement('div');
        // Markup made by this server's comment templates, every outside text escaped there.
        next.innerHTML = json.contentHtml || '';
        holder.replaceWith(next);
      })
      .catch(function () { link.setAttribute('data-load-more', ''); });
  });
})();
