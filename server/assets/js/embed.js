'use strict';
// The embed page: when the page plays a series of videos ("video_data": video_series), the end
// of one opens the embed page of the next with the same options.
(function () {
  var data = helpers.readJsonBlock('video_data');
  if (!data) return;
  document.addEventListener('player-ended', function () {
    var series = data.video_series;
    if (!series || !series.length) return;
    var next = series[0];
    var query = new URLSearchParams(window.location.search);
    if (series.length > 1) query.set('playlist', series.slice(1).join(','));
    else query.delete('playlist');
    query.set('autoplay', '1');
    window.location.href = '/embed/' + encodeURIComponent(next) + '?' + query.toString();
  });
})();
