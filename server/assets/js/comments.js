'use strict';
// The comments of the watch page and of a post's page: with scripts on, the watch page's comments
// are loaded from the server's comment API into the comments section (the page itself carries
// only a link to the page without scripts); a video without comments of its own offers the
// forum's instead. A post's page loads its first comments through post.js, with the loader this
// script leaves in window.commentSection. A load that fails says so ("data-failure-text" of the
// section) and offers to try again ("data-retry-text"): the first load in the section's place,
// "Load more" in its own and "View N replies" below its comment. A comment's "View N replies"
// opens its replies below it (and hides them again), and "Load more" puts the next page of
// comments or replies in its place.
(function () {
  var data = helpers.readJsonBlock('video_data');
  var section = document.getElementById('comments');
  if (!data || !section) return;
  var sources = (data.params && data.params.comments) || [];
  if (!sources[0] && !sources[1]) return;

  function show(html) {
    var holder = document.createElement('div');
    holder.className = 'comments-loaded';
    // Markup made by this server's comment templates, every outside text escaped there.
    holder.innerHTML = html;
    section.replaceChildren(holder);
  }

  function notice(text) {
    var box = document.createElement('div');
    box.className = 'h-box v-box';
    var line = document.createElement('p');
    line.textContent = text;
    box.appendChild(line);
    section.replaceChildren(box);
  }

  // A post's page names the address of its comments ("base_url") and its channel.
  function fetchComments(source, continuation) {
    var query = new URLSearchParams({ format: 'html', hl: (data.preferences && data.preferences.locale) || 'en-US' });
    if (data.base_url) query.set('ucid', data.ucid || '');
    if (source === 'reddit') query.set('source', 'reddit');
    if (data.params && data.params.region) query.set('region', data.params.region);
    if (continuation) query.set('continuation', continuation);
    var address = data.base_url || '/api/v1/comments/' + encodeURIComponent(data.id);
    return fetch(address + '?' + query.toString())
      .then(function (answer) {
        if (!answer.ok) throw new Error('comments: ' + answer.status);
        return answer.json();
      });
  }

  function load(source) {
    return fetchComments(source).then(function (json) { show(json.contentHtml || ''); });
  }

  // The texts of the page's data block are written for HTML.
  function plainText(html) {
    var holder = document.createElement('div');
    holder.innerHTML = html || '';
    return holder.textContent;
  }

  function fragment(html) {
    var holder = document.createElement('div');
    // Markup made by this server's comment templates, every outside text escaped there.
    holder.innerHTML = html;
    return holder;
  }

  function openReplies(link) {
    var shown = link.parentNode.nextElementSibling;
    if (shown && shown.classList.contains('comments-failed')) {
      shown.remove();
    } else if (shown && shown.classList.contains('comment-replies')) {
      var hidden = !shown.hidden;
      shown.hidden = hidden;
      link.textContent = hidden ? link.getAttribute('data-label') : plainText(data.hide_replies_text);
      return;
    }
    link.removeAttribute('data-load-replies');
    fetchComments('youtube', link.getAttribute('data-continuation'))
      .then(function (json) {
        var replies = fragment(json.contentHtml || '');
        replies.className = 'comment-replies';
        link.parentNode.after(replies);
        link.setAttribute('data-label', link.textContent);
        link.textContent = plainText(data.hide_replies_text);
      })
      .catch(function () {
        var box = helpers.failureBox(section, function () { openReplies(link); });
        link.parentNode.after(box);
      })
      .then(function () { link.setAttribute('data-load-replies', ''); });
  }

  function loadMore(link) {
    var holder = link.closest('.pure-g') || link;
    link.removeAttribute('data-load-more');
    fetchComments('youtube', link.getAttribute('data-continuation'))
      .then(function (json) { holder.replaceWith(fragment(json.contentHtml || '')); })
      .catch(function () {
        link.setAttribute('data-load-more', '');
        var box = helpers.failureBox(section, function () {
          box.replaceWith(holder);
          loadMore(link);
        });
        holder.replaceWith(box);
      });
  }

  section.addEventListener('click', function (event) {
    var link = event.target.closest && event.target.closest('a[data-load-replies], a[data-load-more]');
    if (!link || !section.contains(link)) return;
    event.preventDefault();
    if (link.hasAttribute('data-load-replies')) openReplies(link);
    else loadMore(link);
  });

  window.commentSection = { load: load };
  // A post's page: post.js loads its comments.
  if (data.base_url) return;
  var first = data.comments_enabled === false ? 'reddit' : sources[0] || sources[1];
  var button = document.getElementById('try-reddit-comments-link');
  if (button) {
    button.addEventListener('click', function () {
      load('reddit').catch(function () { notice(data.comments_youtube_disabled_text || ''); });
    });
    return;
  }
  function start() {
    load(first).catch(function (error) {
      var second = first === sources[0] ? sources[1] : '';
      if (second && second !== first) return load(second);
      throw error;
    }).catch(function () { helpers.showLoadFailure(section, start); });
  }
  start();
})();
