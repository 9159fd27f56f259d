\set id random(1, :rows)
  SELECT * FROM videos
  WHERE id = :id;
